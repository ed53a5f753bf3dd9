// The `layout` block: the pieces of the job data in the order a job file
// holds them, with the bytes between them.
//
//   layout {
//     struct
//     properties 1/1/1, 1/1/2, 10/0/1
//     bytes 0xEE, 0xEE
//     links
//     node_types
//     node_names Run, Menu
//     value 1/1/1
//     message 0
//     var count
//     text "Hello"
//     long_scratch
//     zeros 4
//   }
#include <algorithm>

#include "tools/jobgen/job_data.h"
#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace {

// These words take no operand, so each serves as its own tag. properties and node_names stay out
// because an order list may follow them.
constexpr std::string_view kTableWords[] = {"struct", "node_list", "node_types", "links", "long_scratch"};

}  // namespace

// Writes the triple only once all three numbers and both slashes have been read, so a failed parse
// leaves the caller's array as it was. The ranges checked here keep the casts to int lossless.
bool Parser::ParseTriple(std::array<int, 3>* triple) {
  int64_t kind = 0, id = 0, item = 0;
  if (!ExpectNumber(1, 12, &kind, "a property kind") || !Expect("/") || !ExpectNumber(0, 255, &id, "an id") ||
      !Expect("/") || !ExpectNumber(0, 255, &item, "an item")) {
    return false;
  }
  *triple = {static_cast<int>(kind), static_cast<int>(id), static_cast<int>(item)};
  return true;
}

bool Parser::ParseLayout(JobSource* job) {
  const Token& word = Next();
  // The job's placement is set only after the closing brace, so a value here means an earlier
  // block was read to its end.
  if (job->placement) return Error(word, "a job has one layout block");
  DataPlacement placement;
  placement.offset = word.offset;
  if (!Expect("{")) return false;
  while (!AcceptPunct("}")) {
    const Token& entry = Peek();
    if (entry.kind != TokenKind::kIdentifier) return Error(entry, "expected a piece of the job data or '}'");
    // A piece ends up with either a tag or bytes. PlanData takes an empty tag as the sign of
    // filler.
    PlacedPiece piece;
    piece.offset = entry.offset;
    std::string name(Next().spelling);
    int64_t value = 0;
    if (std::find(std::begin(kTableWords), std::end(kTableWords), name) != std::end(kTableWords)) {
      piece.tag = name;
    } else if (name == "properties") {
      piece.tag = name;
      // The table's order: the triples given first, the rest after them.
      while (Peek().kind == TokenKind::kNumber) {
        // Pushed together with the triple below, so that the same index in both lists belongs to
        // one entry and an error can point at it.
        piece.order_offsets.push_back(Peek().offset);
        piece.property_order.emplace_back();
        if (!ParseTriple(&piece.property_order.back())) return false;
        if (!AcceptPunct(",")) break;
      }
    } else if (name == "node_names") {
      piece.tag = name;
      // The table's order, two names or more: the names given first.
      if (Peek().kind == TokenKind::kIdentifier && Peek(1).Is(",")) {
        // The comma seen ahead is what marks a list. In "node_names links" the word links has no
        // comma after it, so it is left for the next turn of the loop as a piece.
        do {
          std::string node;
          piece.order_offsets.push_back(Peek().offset);
          if (!ExpectIdentifier(&node)) return false;
          piece.name_order.push_back(std::move(node));
        } while (AcceptPunct(","));
      }
    } else if (name == "message") {
      if (!ExpectNumber(0, kMessageCount - 1, &value, "a message slot")) return false;
      piece.tag = MessageTag(static_cast<int>(value));
    } else if (name == "value") {
      std::array<int, 3> triple{};
      if (!ParseTriple(&triple)) return false;
      piece.tag = ValueTag(triple[0], triple[1], triple[2]);
    } else if (name == "var") {
      std::string variable;
      if (!ExpectIdentifier(&variable)) return false;
      piece.tag = VariableTag(variable);
    } else if (name == "text") {
      std::string text;
      if (!ExpectString(&text)) return false;
      piece.tag = TextTag(text);
    } else if (name == "bytes") {
      // At least one byte must follow, and each comma calls for another: "bytes 0xEE, 0xEE" gives
      // two.
      do {
        if (!ExpectNumber(0, 255, &value, "a byte")) return false;
        piece.bytes.push_back(static_cast<uint8_t>(value));
      } while (AcceptPunct(","));
    } else if (name == "zeros") {
      if (!ExpectNumber(1, kJobDataAreaSize, &value, "a number of bytes")) return false;
      // Zeros become ordinary filler bytes. The upper limit bounds this one entry; PlanData checks
      // the sum of the whole layout.
      piece.bytes.assign(static_cast<size_t>(value), 0);
    } else {
      return Error(entry, "unknown piece '" + name +
                              "': struct, node_list, node_types, node_names, links, properties, message N, value "
                              "T/I/K, var NAME, text \"...\", long_scratch, bytes or zeros");
    }
    placement.pieces.push_back(std::move(piece));
  }
  job->placement = std::move(placement);
  return true;
}

}  // namespace jobgen
