// pdt-receiver: the PC side of pdt's serial link. Listens for pdt
// --serial tcp:HOST:PORT, appends each received record to a file and
// flushes it there before it acknowledges it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "terminal/link/link_payloads.h"
#include "terminal/link/packet_protocol.h"
#include "tools/pdt_receiver/receiver.h"

// Fills the options from the command line, starts the server and announces it, then hands over to
// Run, whose result is the exit status. An address that cannot be split gives 2, a failed start 1.
int main(int argc, char** argv) {
  CLI::App app{"pdt-receiver: receives the records that pdt sends over --serial tcp:HOST:PORT and appends "
               "them to a file, one record a line, each written before it is acknowledged."};
  app.set_version_flag("--version", "pdt-receiver 0.1.0");
  app.footer("Prints \"listening on HOST:PORT\" first, one line per record, and a summary when it ends "
             "(Ctrl-C or SIGTERM). The protocol is described in terminal/link/PROTOCOL.md.");
  // The options below are bound to these fields, so one that is not given leaves its field's
  // default in place.
  receiver::Options options;
  std::string listen;
  app.add_option("--listen", listen, "the address to listen on; port 0 takes a free port")
      ->required()
      ->type_name("HOST:PORT");
  app.add_option("--out", options.out, "the file that the records are appended to")->required()->type_name("FILE");
  app.add_flag("--allow-remote", options.allow_remote,
               "listen on an address other than loopback (the protocol has no authentication)");
  app.add_flag("--sync", options.sync, "make each record durable (fdatasync) before acknowledging it");
  app.add_flag("--quiet", options.quiet, "no line per record");
  // From 1 byte to 2^30, that is 1 GiB. The empty description keeps the range out of the help
  // text, here and below.
  app.add_option("--max-record", options.max_record,
                 "the longest record taken, in bytes; a longer one is refused and its connection closed")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1} << 30).description(""))
      ->type_name("BYTES");
  app.add_option("--max-connections", options.max_connections,
                 "connections served at once; more wait until one ends")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1} << 20).description(""))
      ->type_name("N");
  // The upper bound is the link library's own version constant, so the range follows when that is
  // raised.
  app.add_option("--protocol", options.max_version, "the highest protocol version spoken (1 answers as an old receiver)")
      ->capture_default_str()
      ->check(CLI::Range(1, terminal::link::kVersion).description(""))
      ->type_name("VERSION");
  app.add_option("--fail-after", options.fail_after, "fault: store N records, then refuse to store")
      ->check(CLI::NonNegativeNumber.description(""))
      ->type_name("N");
  // Counts from 1, as there is no 0th frame to ignore, while the limits of --fail-after and
  // --disconnect-after may be 0.
  app.add_option("--drop-every", options.drop_every, "fault: ignore every K-th data frame without an answer")
      ->check(CLI::PositiveNumber.description(""))
      ->type_name("K");
  // At most 600000 ms, ten minutes.
  app.add_option("--delay", options.delay_ms, "fault: wait MS milliseconds before answering each data frame")
      ->check(CLI::Range(0, 600000).description(""))
      ->type_name("MS");
  app.add_option("--disconnect-after", options.disconnect_after,
                 "fault: close the connection that stored the N-th record (once)")
      ->check(CLI::NonNegativeNumber.description(""))
      ->type_name("N");
  // The macro returns from main on --help, --version or a parse error, so the lines below see only
  // values that passed their checks.
  CLI11_PARSE(app, argc, argv);

  std::optional<terminal::link::HostPort> address = terminal::link::SplitHostPort(listen);
  if (!address) {
    std::cerr << "pdt-receiver: --listen: expected HOST:PORT, not \"" << listen << "\"\n";
    return 2;
  }
  // Host and port must be in place before the server is made from the options.
  options.host = address->host;
  options.port = address->port;
  receiver::Receiver server(options, stdout);
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "pdt-receiver: " << error << "\n";
    return 1;
  }
  // The port comes from the server, not the options: with port 0 the real number is known only
  // after Start.
  std::printf("listening on %s:%u, appending to %s\n", options.host.c_str(), server.port(), options.out.c_str());
  // Output to a pipe is buffered in blocks, so without the flush a program waiting for this line
  // might not see it while Run is serving.
  std::fflush(stdout);
  return server.Run();
}
