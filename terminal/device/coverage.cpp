/*
 * Counts node runs and link uses per job and carries the totals from session to session as JSON
 * text. JobStarted must come first: it selects the job that NodeRun and LinkTaken count into, and
 * enters the names so that unused nodes and links still appear with a count of zero. Merge adds
 * the counts of an earlier Json text to those held. It reads line by line, matched to Json's exact
 * layout, and is no general JSON parser, so the two must change together.
 */
#include "terminal/device/coverage.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include "engine/core/link_table.h"
#include "terminal/tables/key_names.h"

namespace terminal {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out.push_back(ch);
    }
  }
  return out + "\"";
}

// The text value of "key": "..." in `line`.
std::optional<std::string> TextField(std::string_view line, std::string_view key) {
  // The marker holds the exact colon, space and opening quote that Json writes. A quote inside a
  // value has a backslash before it, so text within a name cannot look like a key.
  std::string marker = "\"" + std::string(key) + "\": \"";
  size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = at + marker.size(); i < line.size(); ++i) {
    if (line[i] == '"') return out;
    if (line[i] != '\\') {
      out.push_back(line[i]);
    } else if (i + 1 < line.size() && line[i + 1] == 'u' && i + 5 < line.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(line.substr(i + 2, 4)), nullptr, 16)));
      // Moves to the last hex digit; the loop's own step then goes past it.
      i += 5;
    } else if (i + 1 < line.size()) {
      out.push_back(line[++i]);
    }
  }
  return std::nullopt;
}

// The number value of "key": N in `line`.
std::optional<long> NumberField(std::string_view line, std::string_view key) {
  std::string marker = "\"" + std::string(key) + "\": ";
  size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at + marker.size();
  size_t end = start;
  while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
  // No digit after the marker counts as a missing field, which also keeps an empty text away from
  // std::stol, which would throw.
  if (end == start) return std::nullopt;
  return std::stol(std::string(line.substr(start, end - start)));
}

// The name of node `id` of `job`, `unknown` when the job has none.
std::string NodeName(const Coverage::Job& job, int id, std::string unknown) {
  auto it = job.nodes.find(id);
  return it == job.nodes.end() ? unknown : it->second.name;
}

// How a link is chosen, in the words of a job source. A keyed link's key
// byte is a character, a named key or a code; 0xFF is any key.
std::string HowChosen(const engine::ObservedLink& link) {
  std::string how;
  auto add = [&](const std::string& part) { how += (how.empty() ? "" : ", ") + part; };
  // A key below zero means that the link is chosen by its text. kAnyKey is tested first and named
  // keys before printable ones, so 0x0D gives ENTER, '1' gives key '1' and an unnamed 0x9A gives
  // key 0x9A.
  if (link.flags & engine::kLinkKeyed) {
    if (link.key == engine::kAnyKey) {
      add("key any");
    } else if (link.key >= 0) {
      if (std::optional<std::string_view> name = NameOfKeyCode(static_cast<uint8_t>(link.key))) {
        add("key " + std::string(*name));
      } else if (link.key >= 0x21 && link.key <= 0x7E) {
        add(std::string("key '") + static_cast<char>(link.key) + "'");
      } else {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", link.key);
        add(std::string("key ") + code);
      }
    } else {
      add("text \"" + link.text + "\"");
    }
  }
  if (link.flags & engine::kLinkSuccess) add("success");
  if (link.flags & engine::kLinkFailure) add("failure");
  if (link.flags & engine::kLinkCondition) add("condition");
  if (link.flags & engine::kLinkDefault) add("default");
  return how;
}

}  // namespace

void Coverage::JobStarted(std::string_view job, const std::vector<engine::ObservedNode>& nodes,
                          const std::vector<engine::ObservedLink>& links) {
  // Adding other jobs to a std::map leaves this pointer valid. The upper-case key lets job.exe and
  // JOB.EXE share one entry.
  current_ = &jobs_[Upper(job)];
  // Only the name is set, so runs from an earlier session or from Merge are kept.
  for (const engine::ObservedNode& node : nodes) current_->nodes[node.id].name = node.name;
  for (const engine::ObservedLink& link : links) {
    Link& entry = current_->links[link.number];
    entry.from = link.from;
    entry.to = link.to;
    entry.how = HowChosen(link);
  }
}

void Coverage::NodeRun(int id) {
  if (current_ != nullptr) ++current_->nodes[id].runs;
}

void Coverage::LinkTaken(int number) {
  if (current_ != nullptr) ++current_->links[number].taken;
}

bool Coverage::Merge(std::string_view json) {
  if (json.find("{\"jobs\": [") == std::string_view::npos) return false;
  std::map<std::string, int> ids;  // node names of the current job
  Job* job = nullptr;
  while (!json.empty()) {
    size_t end = json.find('\n');
    std::string_view line = json.substr(0, end);
    json = end == std::string_view::npos ? std::string_view() : json.substr(end + 1);
    if (std::optional<std::string> name = TextField(line, "job")) {
      job = &jobs_[Upper(*name)];
      // Names are resolved to ids within one job only, and Json writes a job's nodes before its
      // links, so the ids are known when the links are read.
      ids.clear();
    } else if (job == nullptr) {
      continue;
    } else if (auto id = NumberField(line, "id")) {
      Node& node = job->nodes[static_cast<int>(*id)];
      node.name = TextField(line, "name").value_or("");
      // Counts add up where names are replaced: 2 runs held and 3 in the file give 5.
      node.runs += NumberField(line, "runs").value_or(0);
      ids[node.name] = static_cast<int>(*id);
    } else if (auto number = NumberField(line, "number")) {
      Link& link = job->links[static_cast<int>(*number)];
      link.from = ids[TextField(line, "from").value_or("")];
      link.to = ids[TextField(line, "to").value_or("")];
      // Json leaves out an empty how, and then the text already held stays.
      if (std::optional<std::string> how = TextField(line, "how")) link.how = *how;
      link.taken += NumberField(line, "taken").value_or(0);
    }
  }
  return true;
}

std::string Coverage::Json() const {
  std::string out = "{\"jobs\": [\n";
  bool first_job = true;
  for (const auto& [name, job] : jobs_) {
    // The comma goes in front of each entry but the first, which leaves no comma at the end of the
    // list.
    if (!first_job) out += ",\n";
    first_job = false;
    out += "  {\"job\": " + Quoted(name) + ",\n   \"nodes\": [\n";
    bool first = true;
    for (const auto& [id, node] : job.nodes) {
      out += std::string(first ? "" : ",\n") + "    {\"id\": " + std::to_string(id) + ", \"name\": " +
             Quoted(node.name) + ", \"runs\": " + std::to_string(node.runs) + "}";
      first = false;
    }
    out += "],\n   \"links\": [\n";
    first = true;
    for (const auto& [number, link] : job.links) {
      out += std::string(first ? "" : ",\n") + "    {\"number\": " + std::to_string(number) + ", \"from\": " +
             Quoted(NodeName(job, link.from, "")) + ", \"to\": " + Quoted(NodeName(job, link.to, "")) +
             (link.how.empty() ? "" : ", \"how\": " + Quoted(link.how)) + ", \"taken\": " + std::to_string(link.taken) + "}";
      first = false;
    }
    out += "]}";
  }
  return out + "\n]}\n";
}

std::string Coverage::Summary() const {
  std::string out;
  for (const auto& [name, job] : jobs_) {
    long nodes_run = 0, links_taken = 0;
    std::string nodes_missed, links_missed;
    for (const auto& [id, node] : job.nodes) {
      if (node.runs > 0) {
        ++nodes_run;
      } else {
        nodes_missed += " " + node.name;
      }
    }
    for (const auto& [number, link] : job.links) {
      if (link.taken > 0) {
        ++links_taken;
      } else {
        // A node that the job does not list is shown by its number here, where Json writes an
        // empty name.
        links_missed += "\n    " + std::to_string(number) + " " + NodeName(job, link.from, std::to_string(link.from)) +
                        " -> " + NodeName(job, link.to, std::to_string(link.to)) +
                        (link.how.empty() ? "" : " (" + link.how + ")");
      }
    }
    out += name + ": nodes " + std::to_string(nodes_run) + " of " + std::to_string(job.nodes.size()) +
           " run, links " + std::to_string(links_taken) + " of " + std::to_string(job.links.size()) + " taken\n";
    if (!nodes_missed.empty()) out += "  nodes never run:" + nodes_missed + "\n";
    if (!links_missed.empty()) out += "  links never taken:" + links_missed + "\n";
  }
  return out;
}

}  // namespace terminal
