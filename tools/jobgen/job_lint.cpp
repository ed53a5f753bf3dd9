/*
 * Builds the job first, so that a source the builder refuses yields its error and no findings,
 * then parses it again for the declarations and their source offsets. The other sources are parsed
 * too and fill two tables: their node names by file name, and the nodes of this job that they
 * start. The checks then run over the parsed declarations; they add to one shared list and do not
 * depend on each other's order. That list is sorted by offset at the end, so the output follows
 * the source and not the order of the checks.
 */
#include "tools/jobgen/job_lint.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "tools/jobgen/job_builder.h"
#include "tools/jobgen/job_source.h"
#include "tools/jobgen/source_lexer.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace {

// These bits must stay the ones that LinkWhen in job_listing.cpp tests: 0x08 keyed, 0x10
// condition, 0x80 write.
constexpr uint8_t kLinkKeyedFlag = 0x08;
constexpr uint8_t kLinkConditionFlag = 0x10;
constexpr uint8_t kLinkWriteFlag = 0x80;
constexpr uint8_t kAnyKeyCode = 0xFF;
constexpr int kRunJobItemJob = 1, kRunJobItemStart = 2, kMenuItemText = 1, kMenuItemSettings = 2;
constexpr uint8_t kMenuKeepScreen = 0x01, kMenuNoClear = 0x02;

// The screen flags of a menu (byte 0 of its settings), 0 without settings.
uint8_t MenuFlags(const NodeDecl& node) {
  const ItemDecl* settings = node.FindItem(kMenuItemSettings);
  return settings != nullptr && !settings->bytes.empty() ? settings->bytes[0] : 0;
}

// Where the console leaves the cursor after printing `text` from `row`,
// `column`, as it prints: a line feed moves to the next row's start, a
// character in the last column moves the cursor on at once. nullopt when
// the cursor would leave the last row: the screen scrolls.
struct Cursor {
  // Both count from 0, so Cursor{} is the top left corner, and a finding prints the row in the
  // same count.
  size_t row = 0, column = 0;
};
std::optional<Cursor> PrintedFrom(Cursor at, const std::string& text, size_t columns, size_t rows) {
  for (char ch : text) {
    if (ch == '\n') {
      at = {at.row + 1, 0};
    } else if (ch == '\r') {
      at.column = 0;
    } else if (++at.column == columns) {
      at = {at.row + 1, 0};
    }
    // Tested after each character, so a text that fills the last row, or ends it with a line feed,
    // already scrolls though nothing follows: on 8 rows, eight lines that each end in a line feed
    // reach row 8.
    if (at.row >= rows) return std::nullopt;
  }
  return at;
}

std::string Upper(std::string text) {
  // toupper takes no negative values, hence the cast for characters above 0x7F.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// The rows that a menu text shows on a screen `columns` wide.
std::vector<std::string> MenuRows(const std::string& text, size_t columns) {
  // There is one row from the start, so back() is valid and an empty text gives one empty row.
  std::vector<std::string> rows(1);
  for (char ch : text) {
    if (ch == '\n') {
      rows.emplace_back();
    } else if (ch != '\r') {
      rows.back().push_back(ch);
      // Wraps as PrintedFrom does, as soon as the row is full: with 16 columns, sixteen characters
      // and a line feed leave an empty row behind them.
      if (rows.back().size() == columns) rows.emplace_back();
    }
  }
  return rows;
}

// The key that a menu row offers: a digit or F1 to F4 at its start, then a
// blank and a word.
std::optional<uint8_t> OfferedKey(const std::string& row) {
  // A digit's key code is its own character, so "1 Order" gives 0x31. The blank has to come second
  // and the word third, so "10 boxes" offers nothing.
  if (row.size() >= 3 && std::isdigit(static_cast<unsigned char>(row[0])) && row[1] == ' ' && row[2] != ' ') {
    return static_cast<uint8_t>(row[0]);
  }
  if (row.size() >= 4 && row[0] == 'F' && row[1] >= '1' && row[1] <= '4' && row[2] == ' ' && row[3] != ' ') {
    return KeyByName(row.substr(0, 2));
  }
  return std::nullopt;
}

// Keeps the lexer beside the declarations, because Linter needs it to turn offsets into messages.
// It lives on the heap, so its address holds when a Parsed is moved.
struct Parsed {
  std::unique_ptr<Lexer> lexer;
  JobSource job;
};

std::optional<Parsed> Parse(const LintSource& source, std::string* err) {
  Parsed parsed;
  parsed.lexer = std::make_unique<Lexer>(source.path, source.text);
  Parser parser(*parsed.lexer);
  if (!parser.Parse(&parsed.job, err)) return std::nullopt;
  return parsed;
}

// Holds references to the source and the parse result, so both must outlive it. The checks read
// job_ and report through Find; findings() comes last.
class Linter {
 public:
  Linter(const LintSource& source, const Parsed& parsed) : source_(source), lexer_(*parsed.lexer), job_(parsed.job) {}

  void Find(size_t offset, const std::string& message) {
    // The line of the finding, for its "nolint" comment.
    size_t start = source_.text.rfind('\n', offset == 0 ? 0 : offset - 1);
    // The line starts after the line feed before the offset, or at 0 when there is none. The
    // search begins one before the offset, so an offset that stands on a line feed belongs to the
    // line it ends.
    start = start == std::string::npos || offset == 0 ? 0 : start + 1;
    std::string line = source_.text.substr(start, source_.text.find('\n', offset) - start);
    size_t comment = line.find('#');
    if (comment != std::string::npos && line.find("nolint", comment) != std::string::npos) return;
    findings_.emplace_back(offset, lexer_.Error(offset, message));
  }

  // An event entry answers a condition either by naming the link or by a bare key number, so both
  // forms end up in one set of link numbers.
  void ConditionsAnswered() {
    std::set<int> answered;
    for (const EventEntry& entry : job_.events) {
      if (entry.key_kind == EventEntry::KeyKind::kLink) answered.insert(static_cast<int>(entry.number));
      // Such a number is 9 * 4000 + 12 * link + 3. For 36039, 36039 / 4000 is 9 and the rest is
      // 39; 39 % 12 is 3 and 39 / 12 is 3, so it answers link 3. Numbers that split otherwise are
      // passed over.
      if (entry.key_kind == EventEntry::KeyKind::kNumber && entry.number % 4000 % 12 == 3 &&
          entry.number / 4000 == 9) {
        answered.insert(static_cast<int>(entry.number % 4000 / 12));
      }
    }
    for (const LinkDecl& link : job_.links) {
      if ((link.flags & kLinkConditionFlag) && !answered.count(link.number)) {
        Find(link.offset, "the event procedure does not answer link " + std::to_string(link.number) +
                              "'s condition: the link is never taken");
      }
    }
  }

  // One pass over the targets, not a walk from the start node: two nodes that link just to each
  // other count as reached.
  void NodesReached(const std::set<std::string>& started_by_others) {
    std::set<std::string> reached = started_by_others;
    // A job that names no start node begins at its first one.
    reached.insert(job_.start_node.empty() && !job_.nodes.empty() ? job_.nodes.front().name : job_.start_node);
    for (const LinkDecl& link : job_.links) {
      // A link from a node to itself brings nobody there from elsewhere.
      if (link.from != link.to) reached.insert(link.to);
    }
    for (const GotoDecl& go : job_.gotos) reached.insert(go.node);
    for (const NodeDecl& node : job_.nodes) {
      // Another job may start a node by its table_name, so either name will do.
      bool started = node.table_name && started_by_others.count(*node.table_name);
      if (!reached.count(node.name) && !started) {
        Find(node.offset, "no link or goto key leads to node '" + node.name + "' and no other job starts it");
      }
    }
  }

  // Unlike in NodesReached, a link back to the node itself counts here. Goto keys do not count as
  // a way out.
  void WaysOut() {
    std::set<std::string> left;
    for (const LinkDecl& link : job_.links) left.insert(link.from);
    for (const NodeDecl& node : job_.nodes) {
      if (node.type != NodeType::kRunJob && !left.count(node.name)) {
        Find(node.offset, "node '" + node.name + "' has no link out: the job ends after it");
      }
    }
  }

  // Goes over the rows twice: the first pass counts the offers to tell a message from a menu, the
  // second reports. Each offer without a link is a finding of its own, so one menu can give
  // several at the same offset.
  void MenuKeys() {
    for (const NodeDecl& node : job_.nodes) {
      const ItemDecl* text = node.type == NodeType::kMenu ? node.FindItem(kMenuItemText) : nullptr;
      if (text == nullptr) continue;
      std::set<uint8_t> taken;
      for (const LinkDecl& link : job_.links) {
        // A link on any key does not count as taking an offered key; the offer needs a link, or a
        // goto, for that very key.
        if (link.from == node.name && (link.flags & kLinkKeyedFlag) && link.key && *link.key != kAnyKeyCode) {
          taken.insert(*link.key);
        }
      }
      // Goto keys are not tied to a node, so they count in each menu.
      for (const GotoDecl& go : job_.gotos) taken.insert(go.key);
      // A lone row that starts like an offer, goes on in lower case and
      // whose key no link takes is a message's line ("Quantity must
      // be\n1 to 99"), not a menu's entry ("1 Order").
      std::vector<std::string> rows = MenuRows(text->text, job_.fields.columns);
      size_t offers = 0, offers_taken = 0;
      bool lone_reads_on = false;
      for (const std::string& row : rows) {
        std::optional<uint8_t> key = OfferedKey(row);
        if (!key) continue;
        ++offers;
        offers_taken += taken.count(*key) ? 1 : 0;
        size_t word = row.find(' ') + 1;
        // Keeps the answer for the latest offer, which is enough as it is read only when there was
        // exactly one. In "1 to 99" the word starts at 2 with a lower case t; OfferedKey has made
        // sure that a character stands there.
        lone_reads_on = std::islower(static_cast<unsigned char>(row[word])) != 0;
      }
      if (offers == 1 && offers_taken == 0 && lone_reads_on) continue;
      for (const std::string& row : rows) {
        std::optional<uint8_t> key = OfferedKey(row);
        if (key && !taken.count(*key)) {
          Find(text->offset, "menu '" + node.name + "' offers \"" + row.substr(0, row.find_last_not_of(' ') + 1) +
                                 "\" but no link takes the key " + KeyName(*key));
        }
      }
    }
  }

  // A menu that keeps the screen (no_clear) prints its text where the
  // cursor stands: from the top left, or where the text of a menu that
  // kept its screen and links to it ended. A text that runs past the last
  // row from there scrolls the screen.
  void NoClearMenusFit() {
    const size_t columns = job_.fields.columns, rows = job_.fields.rows;
    std::map<std::string, const NodeDecl*> nodes;
    for (const NodeDecl& node : job_.nodes) nodes[node.name] = &node;
    for (const NodeDecl& node : job_.nodes) {
      const ItemDecl* text = node.type == NodeType::kMenu ? node.FindItem(kMenuItemText) : nullptr;
      if (text == nullptr || !(MenuFlags(node) & kMenuNoClear)) continue;
      // Each start goes with the words that name it in the finding. The corner is tried first, so
      // a text too long by itself is reported from there.
      std::vector<std::pair<Cursor, std::string>> starts = {{Cursor{}, "the top left corner"}};
      for (const LinkDecl& link : job_.links) {
        auto from = nodes.find(link.from);
        if (link.to != node.name || from == nodes.end() || from->second->type != NodeType::kMenu) continue;
        uint8_t flags = MenuFlags(*from->second);
        const ItemDecl* before = from->second->FindItem(kMenuItemText);
        // A menu that is no_clear itself starts at a place not worked out here, so its end is
        // unknown and it is passed over. This also drops a menu's link to itself.
        if (!(flags & kMenuKeepScreen) || (flags & kMenuNoClear) || before == nullptr) continue;
        // Six lines of one letter end at row 5, column 1. Four lines printed from there would
        // reach row 8, too far on 8 rows. A text that scrolls from the corner gives no start.
        if (std::optional<Cursor> end = PrintedFrom(Cursor{}, before->text, columns, rows)) {
          starts.push_back({*end, "the end of menu '" + link.from + "'"});
        }
      }
      for (const auto& [start, where] : starts) {
        if (!PrintedFrom(start, text->text, columns, rows)) {
          Find(text->offset, "menu '" + node.name + "' keeps the screen (no_clear) and its text, printed from " +
                                 where + " (row " + std::to_string(start.row) + "), runs past the last row: " +
                                 "the screen scrolls");
          // One finding for a menu is enough, however many starts fail.
          break;
        }
      }
    }
  }

  // A link's record counts only with the write flag set. The default record is exempt even when no
  // link writes it.
  void RecordsWritten() {
    std::set<std::string> written;
    for (const LinkDecl& link : job_.links) {
      if (link.flags & kLinkWriteFlag) written.insert(link.record);
    }
    for (const RecordDecl& record : job_.records) {
      if (!written.count(record.name) && record.name != job_.default_record) {
        Find(record.offset, "no link writes record '" + record.name + "'");
      }
    }
  }

  // `others`: node names by job file name (upper case).
  void StartNodesExist(const std::map<std::string, std::set<std::string>>& others) {
    for (const NodeDecl& node : job_.nodes) {
      if (node.type != NodeType::kRunJob) continue;
      const ItemDecl* job = node.FindItem(kRunJobItemJob);
      const ItemDecl* start = node.FindItem(kRunJobItemStart);
      if (job == nullptr || start == nullptr || start->text.empty()) continue;
      auto other = others.find(Upper(job->text));
      // A job that is not among the others is passed over, since its nodes are unknown. File names
      // compare without regard to case, node names exactly.
      if (other != others.end() && !other->second.count(start->text)) {
        Find(start->offset, "job " + job->text + " has no node '" + start->text + "' to start at");
      }
    }
  }

  // In the order of the source.
  std::vector<std::string> findings() {
    // Findings at the same offset keep the order in which the checks made them.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    // The texts are moved out, so this may be called only once.
    for (auto& [offset, text] : findings_) texts.push_back(std::move(text));
    return texts;
  }

 private:
  const LintSource& source_;
  const Lexer& lexer_;
  const JobSource& job_;
  std::vector<std::pair<size_t, std::string>> findings_;
};

}  // namespace

LintResult LintJob(const LintSource& job, const std::vector<LintSource>& others) {
  LintResult result;
  std::optional<BuiltJob> built = BuildJobFromSource(job.path, job.text, &result.error);
  if (!built) return result;
  std::optional<Parsed> parsed = Parse(job, &result.error);
  if (!parsed) return result;

  std::map<std::string, std::set<std::string>> other_nodes;  // by job file name
  std::set<std::string> started_by_others;
  std::string own_file = Upper(built->file_name);
  for (const LintSource& other : others) {
    // A source among the others that does not parse ends the lint with its error, before any check
    // runs.
    std::optional<Parsed> other_parsed = Parse(other, &result.error);
    if (!other_parsed) return result;
    const JobSource& source = other_parsed->job;
    // Without a file name the job goes by its name plus .EXE, so OTHER is found as OTHER.EXE, the
    // form a run-job node uses.
    std::string file = Upper(source.file_name.empty() ? source.name + ".EXE" : source.file_name);
    for (const NodeDecl& node : source.nodes) {
      other_nodes[file].insert(node.name);
      if (node.type != NodeType::kRunJob) continue;
      const ItemDecl* target = node.FindItem(kRunJobItemJob);
      const ItemDecl* start = node.FindItem(kRunJobItemStart);
      if (target != nullptr && start != nullptr && Upper(target->text) == own_file) {
        started_by_others.insert(start->text);
      }
    }
  }

  Linter linter(job, *parsed);
  linter.ConditionsAnswered();
  linter.NodesReached(started_by_others);
  linter.WaysOut();
  linter.MenuKeys();
  linter.NoClearMenusFit();
  linter.RecordsWritten();
  linter.StartNodesExist(other_nodes);
  result.findings = linter.findings();
  return result;
}

}  // namespace jobgen
