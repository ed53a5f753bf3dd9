// jobgen --lint: what the job builder accepts but the engine will trip
// over. Each finding names file, line and column, shows the line and points
// at the place, as the builder's refusals do:
//
//   - a condition link whose key the event procedure does not answer (the
//     link is then never taken);
//   - a node that no link or goto key reaches, other than the start node and
//     the nodes that the other jobs given start by name;
//   - a node with no way out that is not a run-job node (the job ends there);
//   - a menu row that offers a key ("1 Order", "F4 Main menu") that no link
//     of the menu takes;
//   - a record definition that no link writes, other than the default one;
//   - a run-job node whose start node does not exist in the named job, when
//     that job's source is among the others.
//
// A finding on a line whose comment says "nolint" is left out: the author
// meant it.
#pragma once

#include <string>
#include <vector>

namespace jobgen {

struct LintSource {
  std::string path;
  std::string text;
};

struct LintResult {
  // The builder's refusal of the job itself (or of another source's parse);
  // when set there are no findings.
  std::string error;
  std::vector<std::string> findings;
};

// Lints `job`; `others` are the sources of the jobs it starts or is started by.
LintResult LintJob(const LintSource& job, const std::vector<LintSource>& others);

}  // namespace jobgen
