/*
 * Turns the engine's library catalogue into a Markdown list, one bullet per function in catalogue
 * order, with a heading wherever the interrupt changes.
 */
#include "tools/jobgen/function_list.h"

#include "engine/core/lib_catalogue.h"

namespace jobgen {
namespace {

// Case matters: 'l' is long, 'L' unsigned long. A letter without a case comes back as itself.
std::string FormName(char form) {
  switch (form) {
    case 'i': return "int";
    case 'u': return "unsigned";
    case 'l': return "long";
    case 'L': return "unsigned long";
    case 'f': return "float";
    case 'p': return "pointer";
    case 'n': return "node name";
    case 'F': return "FILE *";
    case '.': return "...";
    case 'v': return "nothing";
    case 'D': return "double *";
    default: return std::string(1, form);
  }
}

}  // namespace

std::string LibFunctionList() {
  using engine::LibInterrupt;
  std::string out;
  LibInterrupt group{};
  bool first = true;
  for (const engine::LibFunction& function : engine::LibCatalogue()) {
    // Only neighbours are compared, so an interrupt whose entries are not adjacent gets its
    // heading again. `first` forces the opening heading even if the zero-initialized group equals
    // the first entry's interrupt.
    if (first || function.interrupt != group) {
      group = function.interrupt;
      out += std::string(first ? "" : "\n") +
             (group == LibInterrupt::kCLibrary    ? "C library (INT 60h):\n\n"
              : group == LibInterrupt::kArithmetic ? "Arithmetic (INT 61h):\n\n"
                                                   : "Terminal and engine (INT 62h):\n\n");
      first = false;
    }
    std::string args;
    // Args "pi" become "pointer, int"; empty args leave "()".
    for (char form : function.args) args += (args.empty() ? "" : ", ") + FormName(form);
    out += "- `" + std::string(function.name) + "(" + args + ")` gives " + FormName(function.result) + ": " +
           std::string(function.meaning) + "\n";
  }
  return out;
}

}  // namespace jobgen
