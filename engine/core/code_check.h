// What a checker of job code (pdt --check-code) is told of a run: it runs
// the job's code itself, step by step, and sees every lib function call
// before and after its handler. The engine calls it only when one is
// configured; without one, nothing of this runs.
#pragma once

#include <cstdint>

#include "engine/core/lib_frame.h"
#include "terminal/firmware/cpu.h"

namespace engine {

class Engine;

class CodeCheck {
 public:
  virtual ~CodeCheck() = default;
  // The job is loaded and its struct known (after the entry stub).
  virtual void JobLoaded(Engine& engine) = 0;
  // Runs job code from CS:IP as Cpu::Run(steps) does; `procedure` is the
  // code offset that the engine called.
  virtual terminal::StopReason Run(Engine& engine, uint16_t procedure, uint64_t steps) = 0;
  // A lib function call of job code, before its handler runs and after it
  // returned (not when the handler ended the program).
  virtual void LibCalled(Engine& engine, const LibCall& call) = 0;
  virtual void LibReturned(Engine& engine, const LibCall& call) = 0;
};

}  // namespace engine
