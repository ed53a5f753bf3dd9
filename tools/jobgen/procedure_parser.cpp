// The procedure language: statements, conditions and expressions.
#include "tools/jobgen/source_parser.h"

namespace jobgen {
namespace {

// Statements have no separator, so a bare return is recognised by what follows it: a closing
// brace, a keyword that starts or continues a statement, or the end of the source. After return,
// other tokens are read as the start of its value.
bool IsStatementEnd(const Token& token) {
  return token.Is("}") || token.Is("if") || token.Is("while") || token.Is("return") || token.Is("else") ||
         token.kind == TokenKind::kEnd;
}

}  // namespace

// The first token is consumed unchecked, so the caller must have seen the procedure keyword
// already. The procedure joins the job only once its body has parsed; a failure adds nothing to
// the list.
bool Parser::ParseProcedure(JobSource* job) {
  ProcedureDecl procedure;
  procedure.offset = Next().offset;
  if (!ExpectIdentifier(&procedure.name)) return false;
  if (AcceptPunct("asm")) {
    procedure.assembly = true;
    if (!ParseAsmBlock(&procedure.lines)) return false;
    // An assembly body reports no end of its own, so the end is taken from the token consumed
    // last.
    procedure.end_offset = lexer_.tokens()[position_ - 1].offset;
  } else if (!ParseBlock(&procedure.body, &procedure.end_offset)) {
    return false;
  }
  job->procedures.push_back(std::move(procedure));
  return true;
}

bool Parser::ParseEvent(JobSource* job) {
  const Token& word = Next();
  if (job->has_event) return Error(word, "a job has one event procedure");
  job->has_event = true;
  job->event_offset = word.offset;
  if (AcceptPunct("asm")) {
    // Placed among the procedures, in source order.
    ProcedureDecl event;
    // An assembly event is stored as a procedure with is_event set, and job->events stays empty.
    // The braced form below does the opposite.
    event.name = "event";
    event.offset = word.offset;
    event.assembly = event.is_event = true;
    if (!ParseAsmBlock(&event.lines)) return false;
    job->procedures.push_back(std::move(event));
    return true;
  }
  if (!Expect("{")) return false;
  for (;;) {
    // Overwritten on each round, so the value that remains is the offset of the closing brace.
    job->event_end_offset = Peek().offset;
    if (AcceptPunct("}")) break;
    EventEntry entry;
    entry.offset = Peek().offset;
    if (!Expect("on")) return false;
    entry.key_offset = Peek().offset;
    using enum EventEntry::KeyKind;
    if (AcceptPunct("link")) {
      entry.key_kind = kLink;
      if (!ExpectNumber(1, 255, &entry.number, "a link number")) return false;
    } else if (Peek().Is("initial") || Peek().Is("value") || Peek().Is("check")) {
      const Token& kind = Next();
      entry.key_kind = kind.Is("initial") ? kInitial : kind.Is("value") ? kValue : kCheck;
      if (!ExpectIdentifier(&entry.node)) return false;
    } else {
      // A plain number is the last form tried, which is why its error text lists all the key
      // forms.
      entry.key_kind = kNumber;
      if (!ExpectNumber(0, 0xFFFF, &entry.number, "an event key: a number, link N, initial NODE, value NODE or "
                                                 "check NODE")) {
        return false;
      }
    }
    if (!ParseBlock(&entry.body, &entry.end_offset)) return false;
    job->events.push_back(std::move(entry));
  }
  return true;
}

// Fills body in source order. A missing brace cannot loop forever, because ParseStatement refuses
// the end token. On failure the last statement may be left half filled.
bool Parser::ParseBlock(std::vector<Statement>* body, size_t* end_offset) {
  if (!Expect("{")) return false;
  for (;;) {
    if (end_offset != nullptr) *end_offset = Peek().offset;
    if (AcceptPunct("}")) break;
    body->emplace_back();
    if (!ParseStatement(&body->back())) return false;
  }
  return true;
}

bool Parser::ParseStatement(Statement* statement) {
  const Token& first = Peek();
  statement->offset = first.offset;
  using enum Statement::Kind;
  if (first.Is("if") || first.Is("while")) {
    statement->kind = first.Is("if") ? kIf : kWhile;
    Next();
    if (!ParseCondition(&statement->condition) || !ParseBlock(&statement->body)) return false;
    if (statement->kind == kIf && AcceptPunct("else")) {
      // An else-if chain nests: else_body then holds exactly one statement, the inner if, which
      // takes any later else itself.
      if (Peek().Is("if")) {
        statement->else_body.emplace_back();
        return ParseStatement(&statement->else_body.back());
      }
      return ParseBlock(&statement->else_body);
    }
    return true;
  }
  if (first.Is("return")) {
    statement->kind = kReturn;
    Next();
    if (!IsStatementEnd(Peek())) {
      statement->has_value = true;
      return ParseExpr(&statement->value);
    }
    return true;
  }
  if (first.kind != TokenKind::kIdentifier) return Error(first, "expected a statement");
  // One token of lookahead tells an assignment from a call, since both begin with a name.
  if (Peek(1).Is("=")) {
    statement->kind = kAssign;
    statement->target = std::string(Next().spelling);
    Next();
    if (!ParseExpr(&statement->value)) return false;
    // The first term stays in value and the rest go to addends: x = a + 1 + f(2) gives value a and
    // addends 1 and f(2). Plus is the sole operator, but a term may be a negative number, as in a
    // + -1.
    while (AcceptPunct("+")) {
      statement->addends.emplace_back();
      if (!ParseExpr(&statement->addends.back())) return false;
    }
    return true;
  }
  if (Peek(1).Is("(")) {
    statement->kind = kCall;
    return ParseExpr(&statement->value);
  }
  return Error(Peek(1), "expected '=' or '(' after '" + std::string(first.spelling) + "'");
}

bool Parser::ParseCondition(Condition* condition) {
  condition->offset = Peek().offset;
  if (!ParseExpr(&condition->left)) return false;
  if (condition->left.kind != Expr::Kind::kVariable && condition->left.kind != Expr::Kind::kCall) {
    // The left side is already consumed, so the error points at its last token: for 5 == x, at the
    // 5.
    return Error(lexer_.tokens()[position_ - 1], "a condition compares a variable or a call with a number");
  }
  if (AcceptPunct("==")) {
    condition->equal = true;
  } else if (AcceptPunct("!=")) {
    condition->equal = false;
  } else {
    return Error(Peek(), "expected '==' or '!='");
  }
  // The range joins signed and unsigned 32-bit numbers, so both -1 and 0xFFFFFFFF are accepted.
  return ExpectNumber(-2147483648LL, 0xFFFFFFFFLL, &condition->right, "a number to compare with");
}

// The first token decides the kind; a name needs one more, since an opening parenthesis makes it a
// call. Sums are not handled here but in ParseStatement, so a call argument cannot be a sum.
bool Parser::ParseExpr(Expr* expr) {
  const Token& token = Peek();
  expr->offset = token.offset;
  using enum Expr::Kind;
  if (token.kind == TokenKind::kNumber || token.kind == TokenKind::kChar || token.Is("-")) {
    expr->kind = kNumber;
    return ExpectNumber(-2147483648LL, 0xFFFFFFFFLL, &expr->number, "a number");
  }
  if (token.kind == TokenKind::kString) {
    expr->kind = kString;
    return ExpectString(&expr->text);
  }
  if (AcceptPunct("&")) {
    expr->kind = kAddress;
    return ExpectIdentifier(&expr->text);
  }
  if (token.kind != TokenKind::kIdentifier) return Error(token, "expected a value: number, text, variable or call");
  expr->text = std::string(Next().spelling);
  if (!AcceptPunct("(")) {
    expr->kind = kVariable;
    return true;
  }
  expr->kind = kCall;
  // The empty list is taken before the loop, which needs at least one argument. A trailing comma
  // therefore fails, as in f(1,).
  if (AcceptPunct(")")) return true;
  do {
    expr->args.emplace_back();
    if (!ParseExpr(&expr->args.back())) return false;
  } while (AcceptPunct(","));
  return Expect(")");
}

}  // namespace jobgen
