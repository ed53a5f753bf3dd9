// A job with a layout block: its job data in the order the block gives.
// The first build lays the data out in jobgen's own order, which measures
// every piece; the plan then puts the pieces one after the other in the
// block's order, with its bytes between them, and the pieces it leaves out
// after them in jobgen's order; a piece `at` another one takes the other's
// place, with the same bytes; the second build places each piece where
// the plan says. Code and properties point at the pieces by where they lie
// in the second build, so a text that grows moves what follows it.
#include <algorithm>
#include <set>

#include "tools/jobgen/job_builder_internal.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen::build {

std::optional<BuiltJob> JobBuilder::BuildPlaced(std::string* err) {
  JobBuilder first(lexer_, job_);
  first.planning_ = true;
  if (!first.Build(err)) return std::nullopt;
  std::vector<DataPiece> pieces = first.data_->pieces();
  pieces.insert(pieces.end(), first.tables_.begin(), first.tables_.end());
  DataPlan plan;
  nodes_ = first.nodes_;
  if (!PlanData(pieces, &plan)) {
    *err = error_;
    return std::nullopt;
  }
  JobBuilder second(lexer_, job_);
  second.plan_ = &plan;
  return second.Build(err);
}

std::optional<MeasuredData> JobBuilder::Measure(std::string* err) {
  if (!job_.placement) {
    *err = "the source has no layout block";
    return std::nullopt;
  }
  planning_ = true;
  if (!Build(err)) return std::nullopt;
  MeasuredData measured;
  for (const DataPiece& piece : data_->pieces()) measured.sizes[piece.tag] = piece.size;
  for (const DataPiece& piece : tables_) measured.sizes[piece.tag] = piece.size;
  measured.property_order = data_->PropertyOrder();
  return measured;
}

bool JobBuilder::PlanData(const std::vector<DataPiece>& pieces, DataPlan* plan) {
  std::map<std::string, const DataPiece*> measured;
  for (const DataPiece& piece : pieces) measured[piece.tag] = &piece;
  uint32_t at = kJobDataBase;
  auto put = [&](const DataPiece& piece) {
    plan->pieces[piece.tag] = DataPiece{piece.tag, static_cast<uint16_t>(at), piece.size};
    at += static_cast<uint32_t>(piece.size);
  };
  std::set<std::string> sharers;  // the pieces that lie at another one
  for (const PlacedPiece& entry : job_.placement->pieces) {
    if (!entry.shares.empty() && !sharers.insert(entry.tag).second) {
      return Fail(entry.offset, "the layout places " + entry.tag + " twice");
    }
  }
  for (const PlacedPiece& entry : job_.placement->pieces) {
    if (at > kJobDataBase + kJobDataAreaSize) break;
    if (entry.tag.empty()) {
      plan->fillers.emplace_back(static_cast<uint16_t>(at), entry.bytes);
      at += static_cast<uint32_t>(entry.bytes.size());
      continue;
    }
    auto it = measured.find(entry.tag);
    if (it == measured.end()) return Fail(entry.offset, "the layout places " + entry.tag + ", which the job does not hold");
    if (!entry.shares.empty()) continue;  // placed below, where the other piece lies
    if (plan->pieces.count(entry.tag) || sharers.count(entry.tag)) {
      return Fail(entry.offset, "the layout places " + entry.tag + " twice");
    }
    put(*it->second);
    if (entry.tag == "properties") plan->property_order = entry.property_order;
    if (entry.tag == "node_names") {
      std::set<uint8_t> named;
      for (size_t i = 0; i < entry.name_order.size(); ++i) {
        const NodeInfo* node = Node(entry.name_order[i], entry.order_offsets[i]);
        if (node == nullptr) return false;
        if (!named.insert(node->id).second) {
          return Fail(entry.order_offsets[i], "node '" + entry.name_order[i] + "' is in the name table twice");
        }
        plan->name_order.push_back(node->id);
      }
      for (const NodeDecl& node : job_.nodes) {
        if (!named.count(static_cast<uint8_t>(node.id))) plan->name_order.push_back(static_cast<uint8_t>(node.id));
      }
    }
  }
  // Nodes without names have no name table, unless the block places one.
  bool named = std::any_of(job_.nodes.begin(), job_.nodes.end(),
                           [](const NodeDecl& node) { return !node.table_name.value_or(node.name).empty(); });
  for (const DataPiece& piece : pieces) {
    if (!named && piece.tag == "node_names") continue;
    if (!plan->pieces.count(piece.tag) && !sharers.count(piece.tag)) put(piece);
  }
  // A piece that lies at another one takes its place; the bytes are
  // compared when the data is laid out.
  for (const PlacedPiece& entry : job_.placement->pieces) {
    if (entry.shares.empty()) continue;
    auto mine = measured.find(entry.tag);
    auto other = plan->pieces.find(entry.shares);
    if (mine == measured.end()) return Fail(entry.offset, "the layout places " + entry.tag + ", which the job does not hold");
    if (other == plan->pieces.end() || sharers.count(entry.shares)) {
      return Fail(entry.offset, "the layout puts " + entry.tag + " at " + entry.shares + ", which has no place of its own");
    }
    size_t size = mine->second->size;
    if (size != other->second.size) {
      return Fail(entry.offset, entry.tag + " has " + std::to_string(size) + " bytes, " + entry.shares + " " +
                                    std::to_string(other->second.size) + ": it cannot lie at it");
    }
    plan->pieces[entry.tag] = DataPiece{entry.tag, other->second.address, size};
    plan->shared.emplace_back(entry.tag, entry.shares);
  }
  if (plan->name_order.empty()) {
    for (const NodeDecl& node : job_.nodes) plan->name_order.push_back(static_cast<uint8_t>(node.id));
  }
  plan->size = at - kJobDataBase;
  if (plan->size > kJobDataAreaSize) {
    return Fail(job_.placement->offset, "the job data of " + std::to_string(plan->size) +
                                            " bytes is larger than the job data area of 10240 bytes");
  }
  return true;
}

}  // namespace jobgen::build

namespace jobgen {

std::optional<MeasuredData> MeasureJobData(const std::string& path, const std::string& text, std::string* err) {
  Lexer lexer(path, text);
  JobSource job;
  Parser parser(lexer);
  if (!parser.Parse(&job, err)) return std::nullopt;
  build::JobBuilder builder(lexer, job);
  return builder.Measure(err);
}

}  // namespace jobgen
