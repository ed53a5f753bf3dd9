// pdt --coverage: for each job run in a session, which nodes ran and which
// links were taken, against all of the job's nodes and links. Runs of the
// same job add up, also across sessions that name the same file: the file
// is read at the start and written again at the end.
//
// The file is JSON, one node or link a line:
//
//   {"jobs": [
//     {"job": "HL_HHT.EXE",
//      "nodes": [
//       {"id": 1, "name": "MainMenu", "runs": 3},
//       ...],
//      "links": [
//       {"number": 1, "from": "MainMenu", "to": "FileCheck", "how": "key '1'", "taken": 2},
//       ...]}
//   ]}
//
// The text summary gives per job the nodes run and links taken out of all,
// and the names of those never run or taken, each link with its key or
// condition.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/run_observer.h"

namespace terminal {

class Coverage : public engine::RunObserver {
 public:
  struct Node {
    std::string name;
    long runs = 0;
  };
  struct Link {
    int from = 0, to = 0;
    long taken = 0;
    std::string how;  // how it is chosen, as a job source writes it: "key '1'", "condition", ...
  };
  struct Job {
    std::map<int, Node> nodes;
    std::map<int, Link> links;
  };

  // Adds what a file of this format holds; false when it is not one.
  bool Merge(std::string_view json);
  std::string Json() const;
  std::string Summary() const;
  const std::map<std::string, Job>& jobs() const { return jobs_; }

  void JobStarted(std::string_view job, const std::vector<engine::ObservedNode>& nodes,
                  const std::vector<engine::ObservedLink>& links) override;
  void NodeRun(int id) override;
  void LinkTaken(int number) override;

 private:
  std::map<std::string, Job> jobs_;  // by job file name, upper case
  Job* current_ = nullptr;
};

}  // namespace terminal
