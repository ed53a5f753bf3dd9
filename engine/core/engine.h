// The job engine: all state of one program run of taskel.
//
// The terminal runs one taskel per DOS process; here one device runs program
// after program and tests run many engines in one process, so everything a
// run needs lives in one Engine, created fresh for each run and discarded at
// its end. The engine owns the machine (memory and CPU) and reaches the
// terminal only through the firmware interfaces it is given.
//
// A program ends by Exit(), which runs the exit handlers and unwinds to Run().
// The firmware may also throw to abandon a run (a simulator session that has
// run out of input); the engine lets such exceptions pass and stays
// destructible.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/c_runtime.h"
#include "engine/core/code_check.h"
#include "engine/core/data_segment.h"
#include "engine/core/display_state.h"
#include "engine/core/file_block_cache.h"
#include "engine/core/engine_program.h"
#include "engine/core/input_state.h"
#include "engine/core/lib_frame.h"
#include "engine/core/near_heap.h"
#include "engine/core/node_state.h"
#include "engine/core/run_observer.h"
#include "engine/core/record_write_switches.h"
#include "engine/core/text_format.h"
#include "terminal/firmware/cpu.h"
#include "terminal/firmware/firmware.h"
#include "terminal/firmware/memory.h"

namespace engine {

struct EngineConfig {
  // Instructions that one job procedure call may execute before the engine
  // gives up on it as looping (0: no limit, as on the terminal).
  uint64_t step_limit = 0;
  // Receives every text passed to the trace hook; nothing by default.
  std::function<void(std::string_view)> trace;
  // The lib function handlers; null: the program's (EngineProgram::bindings).
  const LibBindings* bindings = nullptr;
  // Called while the job runs without waiting: before each node and about
  // every million instructions of job code. It may throw to end the run
  // (the device's stall limit and its interrupt key).
  std::function<void(Engine&)> watch;
  // Told of each fatal error report (its text) before the engine shows it
  // and waits for the key that ends the program. None by default.
  std::function<void(std::string_view)> fatal_error;
  // Told of the job's nodes and links and of each node run and link taken;
  // must outlive the engine. None by default.
  RunObserver* observer = nullptr;
  // Runs job code and sees its lib calls (pdt --check-code); must outlive
  // the engine. None by default.
  CodeCheck* check = nullptr;
};

// Thrown by Engine::Exit to unwind to Engine::Run.
struct ProgramEnd {
  int status;
};

// Start-up state of the run (the command line and the terminal checks).
struct StartupState {
  uint8_t dos_major = 0;
  uint16_t model = 0;
  std::string command_text;
  std::string job_name;
  std::string start_node_name;
  int error_status = 1;  // 1 until the job struct is accepted, then 0
  int language = 0;
};

class Engine final : public terminal::Cpu::HostInterface {
 public:
  // An engine of `program`, which must outlive it.
  Engine(terminal::Firmware& firmware, EngineConfig config, const EngineProgram& program);
  // An engine of taskel, the whole engine (TaskelProgram). Defined by the
  // program layer (engine/program), which alone knows every layer.
  explicit Engine(terminal::Firmware& firmware, EngineConfig config = {});
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs the program's start-up with the argument words that DOS split from
  // its command line. Returns the exit status as DOS reports it (0 to 255).
  int Run(const std::vector<std::string>& args);

  // The machine.
  terminal::Memory& memory() { return memory_; }
  terminal::SegmentView ds() { return terminal::SegmentView(memory_, kDataSegment); }
  terminal::Cpu& cpu() { return cpu_; }
  NearHeap& heap() { return heap_; }
  // The C run time of INT 60h: streams, errno and the library's own state.
  CRunTime& c_runtime() { return c_runtime_; }
  terminal::Firmware& firmware() { return firmware_; }
  // End-of-record write switches of record definitions without a settings byte.
  RecordWriteSwitches& record_write_switches() { return record_write_switches_; }
  const EngineConfig& config() const { return config_; }

  StartupState& startup() { return startup_; }

  // The loaded job. The struct pointer is 0 until the entry stub has
  // returned it; the code segment is 0 until the code buffer exists.
  uint16_t job_struct() const { return job_struct_; }
  uint16_t job_code_segment() const { return job_code_segment_; }

  // Loads and checks the job file (start-up step 10). On failure the message
  // is printed and logged and false is returned; the caller takes the error end.
  bool LoadJob(std::string_view name);

  // Calls the job procedure at `offset` in the job code segment with the
  // argument words in the order given (the last one is the procedure's first
  // parameter). Returns DX:AX as the procedure leaves them.
  uint32_t CallJobProcedure(uint16_t offset, std::initializer_list<uint16_t> args);

  // Calls the watch hook when there is one.
  void Watch() {
    if (config_.watch) config_.watch(*this);
  }
  // Where the job is: "node NAME at CS:IP", for messages.
  std::string Whereabouts();

  // Standard output and the keyboard.
  void Print(std::string_view text);
  void PrintF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  uint8_t GetKey();
  uint8_t GetKeyEcho();

  // The engine log ("taskel.log"): one line per call, written only while a
  // job struct with bit 0 of +200 is known.
  void WriteLog(std::string_view format, std::initializer_list<FormatValue> values = {});
  // The trace hook: formats for EngineConfig::trace when one is set.
  void Trace(std::string_view format, std::initializer_list<FormatValue> values = {});
  // Whether WriteLog and Trace write anything now: callers whose values
  // cost a lookup (a node's name) make them only then.
  bool Logging();
  bool Tracing() const { return static_cast<bool>(config_.trace); }
  // Shows, logs and sounds an error and waits for a key (the program's error
  // display); a fatal one ends the program with exit status -1.
  void ReportError(std::string_view text, bool fatal);

  // Ends the program: runs the exit handlers (last registered first),
  // flushes and closes the C run time's streams, then unwinds to Run with
  // `status`.
  [[noreturn]] void Exit(int status);
  // Adds an exit handler; false when the run time's list is full.
  bool AddExitHandler(std::function<void()> handler);

  // Creates the empty engine log (start-up step 1).
  void CreateLog();
  // The common end of the start-up: closes the job file, releases the code
  // buffer, logs and waits after an error, then ends the program with the
  // start-up's error status.
  [[noreturn]] void CommonEnd();
  // Frees the code buffer if it is held.
  void ReleaseCodeBuffer();

  LibFrame& lib_frame() { return lib_frame_; }
  DisplayState& display_state() { return display_state_; }
  // What the node runner and the nodes share: node ids, link, keys, flags.
  NodeState& node_state() { return node_state_; }
  // What the collect node prepares for the input routine.
  InputState& input_state() { return input_state_; }
  // Blocks of the lookup files read in this run (sorted_search).
  FileBlockCache& file_blocks() { return file_blocks_; }

  // The CPU reached a host entry: a lib function call.
  void HostInterrupt(terminal::Cpu& cpu, uint8_t number, uint16_t entry) override;

 private:
  void InstallHostCode();

  terminal::Firmware& firmware_;
  EngineConfig config_;
  const EngineProgram& program_;
  const LibBindings& bindings_;
  terminal::Memory memory_;
  terminal::Cpu cpu_;
  NearHeap heap_;
  CRunTime c_runtime_;
  RecordWriteSwitches record_write_switches_;
  StartupState startup_;
  LibFrame lib_frame_;
  DisplayState display_state_;
  NodeState node_state_;
  InputState input_state_;
  FileBlockCache file_blocks_;

  uint16_t job_struct_ = 0;
  uint16_t job_code_segment_ = 0;
  uint16_t code_buffer_ = 0;  // heap offset of the code buffer, 0 when not held
  int job_file_ = -1;         // handle while the job file is open

  static constexpr size_t kExitHandlerLimit = 32;
  std::vector<std::function<void()>> exit_handlers_;
};

}  // namespace engine
