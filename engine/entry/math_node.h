// The math node (node type 3): takes its initial data, computes with a
// constant or another node's value (or lets the job's event procedure
// supply the value), stores and shows the result and compares it. The
// outcome goes to the node state's result code for the node's links: 0 when
// the comparison holds or there is none, -1 when it does not.
//
// Properties of a math node n (3 × 4000 + n × 12 + item): 1 prompt, 2
// settings (collect_settings.h, MathSettings), 3 the value, 4 initial data,
// 5 the arithmetic's operand, 6 the comparison's operand; an operand is a
// number text or, with operand kind 2, the id of a node in its byte 0.
#pragma once

namespace engine {

class Engine;

// Runs math node `node`. Effects: the node value, the result length (0x15)
// and status of its settings, the input buffer (the result text), the
// entered-data copy (emptied) and the result code. A division by zero gives
// 0 (logged).
void RunMathNode(Engine& engine, int node);

}  // namespace engine
