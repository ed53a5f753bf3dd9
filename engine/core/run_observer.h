// What a host may watch of a job's run: the job's nodes and links when it
// starts, then each node run and each link taken (pdt --coverage). The
// engine calls it only when one is configured; nothing on the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct ObservedNode {
  int id = 0;
  std::string name;
};

struct ObservedLink {
  int number = 0, from = 0, to = 0;
  // How the link is chosen: its flags (link_table.h), the key byte of a
  // keyed link (-1 without one), the text of a text link.
  int flags = 0;
  int key = -1;
  std::string text;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The job file `job` starts at its start node; `nodes` are those with a
  // name, `links` the whole link table, each in table order.
  virtual void JobStarted(std::string_view job, const std::vector<ObservedNode>& nodes,
                          const std::vector<ObservedLink>& links) = 0;
  virtual void NodeRun(int id) = 0;
  virtual void LinkTaken(int number) = 0;
};

}  // namespace engine
