// The layout block of a decompiled source: the pieces that its
// declarations make, in the file's order of the job data, with the bytes
// between them. jobgen measures the pieces; what lies between one piece's
// end and the next one's start is written as bytes, a piece that lies at
// another (one text for two properties) as `TAG at OTHER`, and bytes in a
// piece that no declaration sets as data lines in that piece.
#include <algorithm>

#include "tools/jobgen/decompiler_internal.h"
#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_data.h"

namespace jobgen::decompile {
namespace {

std::string Filler(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    size_t zeros = 0;
    while (at + zeros < bytes.size() && bytes[at + zeros] == 0) ++zeros;
    if (zeros >= 4 || at + zeros == bytes.size()) {
      if (zeros > 0) {
        out += "  zeros " + std::to_string(zeros) + "\n";
        at += zeros;
        continue;
      }
    }
    size_t end = std::min(bytes.size(), at + 16);
    out += "  bytes ";
    for (size_t k = at; k < end; ++k) out += (k == at ? "" : ", ") + Hex2(static_cast<uint8_t>(bytes[k]));
    out += "\n";
    at = end;
  }
  return out;
}

std::string TripleText(const std::array<int, 3>& t) {
  return std::to_string(t[0]) + "/" + std::to_string(t[1]) + "/" + std::to_string(t[2]);
}

// How the layout block writes a piece's tag.
std::string EntryOf(const std::string& tag, const JobView& job) {
  if (!tag.starts_with("text ")) return tag;
  return "text " + QuoteText(std::string_view(tag).substr(5), job.charset);
}

// The node ids in the order of the file's node name table.
std::optional<std::vector<uint8_t>> NameOrder(const JobView& job) {
  const JobTables& t = job.t;
  const ListedProperty* names = t.FindProperty(kKindTables, 0, 1);
  if (names == nullptr) return std::nullopt;
  std::vector<uint8_t> ids;
  for (uint32_t at = names->value; t.InData(at) && t.Byte(at) != 0;) {
    while (t.InData(at) && t.Byte(at) != 0x09) ++at;
    if (!t.InData(at + 2)) return std::nullopt;
    ids.push_back(t.Byte(at + 1));
    at += 3;
  }
  return ids;
}

std::string Layout(const JobView& job, const PlacedDeclarations& declarations, const MeasuredData* measured, bool* ok) {
  const std::map<uint16_t, std::string>& pieces = declarations.pieces;
  const JobTables& t = job.t;
  std::map<uint16_t, std::string> what = DataPieces(job);
  std::string out = "# The job data in the file's order.\nlayout {\n";
  uint32_t at = kJobDataBase;
  for (const auto& [address, tag] : pieces) {
    std::string entry = EntryOf(tag, job);
    if (measured != nullptr) {
      auto size = measured->sizes.find(tag);
      if (size == measured->sizes.end() || address < at) {
        *ok = false;
        return "";
      }
      out += Filler(job.DataBytes(at, address - at));
      at = address + static_cast<uint32_t>(size->second);
    }
    if (tag == "properties" && measured != nullptr) {
      std::vector<std::array<int, 3>> order;
      for (const ListedProperty& p : t.properties) order.push_back({p.type, p.id, p.item});
      if (order != measured->property_order) {
        out += "  properties";
        for (size_t i = 0; i < order.size(); ++i) {
          out += (i == 0 ? " " : i % 8 == 0 ? ",\n    " : ", ") + TripleText(order[i]);
        }
        out += "\n";
        continue;
      }
    }
    if (tag == "node_names") {
      std::optional<std::vector<uint8_t>> order = NameOrder(job);
      std::vector<uint8_t> declared;
      for (const ListedNode& node : t.nodes) declared.push_back(static_cast<uint8_t>(node.id));
      if (order && *order != declared && order->size() >= 2) {
        out += "  node_names";
        for (size_t i = 0; i < order->size(); ++i) {
          auto name = declarations.node_names.find((*order)[i]);
          if (name == declarations.node_names.end()) {
            *ok = false;
            return "";
          }
          out += (i == 0 ? " " : ", ") + name->second;
        }
        out += "\n";
        continue;
      }
    }
    auto comment = what.find(address);
    bool named = comment != what.end() && tag.starts_with("value ");
    out += "  " + entry + (named ? "  # " + Printable(comment->second) : "") + "\n";
    for (const auto& [sharer, other] : declarations.shared) {
      if (other == tag) out += "  " + sharer + " at " + entry + "\n";
    }
  }
  if (measured != nullptr) {
    if (at > job.DataEnd()) {
      *ok = false;
      return "";
    }
    out += Filler(job.DataBytes(at, job.DataEnd() - at));
  }
  return out + "}\n";
}

// The overlays by the pieces they lie in: `data value 2/2/2+32 bytes ...`;
// bytes in no such piece keep their address.
std::string PlacedOverlays(const std::vector<Overlay>& overlays, const PlacedDeclarations& declarations,
                           const MeasuredData& measured) {
  auto relative = [](const std::string& tag) {
    return tag == "struct" || tag.starts_with("value ") || tag.starts_with("message ") || tag.starts_with("var ");
  };
  std::string out;
  for (const Overlay& overlay : overlays) {
    for (size_t at = 0; at < overlay.bytes.size();) {
      uint32_t address = overlay.address + static_cast<uint32_t>(at);
      auto piece = declarations.pieces.upper_bound(static_cast<uint16_t>(address));
      size_t end = overlay.bytes.size();
      if (piece != declarations.pieces.end()) end = std::min(end, at + (piece->first - address));
      std::string where = Hex4(address);
      if (piece != declarations.pieces.begin()) {
        const auto& [start, tag] = *std::prev(piece);
        auto size = measured.sizes.find(tag);
        if (relative(tag) && size != measured.sizes.end() && address < start + size->second) {
          where = tag + "+" + std::to_string(address - start);
          end = std::min(end, at + (start + size->second - address));
        }
      }
      std::span<const uint8_t> bytes(overlay.bytes.data() + at, end - at);
      out += DataLine(where, bytes, where.starts_with("0x") ? overlay.what : "");
      at = end;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> PlacedSource(const JobView& job, const std::vector<Overlay>& overlays) {
  std::optional<PlacedDeclarations> declarations = PlacedDeclarationsOf(job);
  if (!declarations) return std::nullopt;
  bool ok = true;
  std::string err;
  std::string tags = Layout(job, *declarations, nullptr, &ok);
  if (!ok) return std::nullopt;
  std::optional<MeasuredData> measured = MeasureJobData("decompiled.job", declarations->source + "\n" + tags, &err);
  if (!measured) {
    // Settings or texts that jobgen would refuse an author: the file holds
    // them, so the source takes them as they stand.
    size_t job_line = declarations->source.find("\njob ");
    size_t block = job_line == std::string::npos ? job_line : declarations->source.find(" {\n", job_line);
    if (block == std::string::npos) return std::nullopt;
    declarations->source.insert(block + 3, "  author_checks off\n");
    measured = MeasureJobData("decompiled.job", declarations->source + "\n" + tags, &err);
    if (!measured) return std::nullopt;
  }
  std::string layout = Layout(job, *declarations, &*measured, &ok);
  if (!ok) return std::nullopt;
  return declarations->source + "\n" + layout + PlacedOverlays(overlays, *declarations, *measured);
}

}  // namespace jobgen::decompile
