/*
 * Serves many connections from one thread: Run polls the descriptors, Accept adds connections, and
 * Serve turns each read into frames that Handle sorts by type. Raw-path bytes are cut into lines
 * and get no answer of their own, while numbered frames pass through HandleSequenced, which
 * answers each and replays its last answer to a repetition. Both paths end in WriteRecords, the
 * one place that writes the output and counts records, so storing comes before acknowledging.
 * Shared across connections are the totals, the failure flag and the transfer log, which lets a
 * record sent again over a new connection be recognised. Start must succeed before Run.
 */
#include "tools/pdt_receiver/receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <vector>

#include "terminal/link/link_payloads.h"

namespace receiver {

namespace link = terminal::link;

namespace {

// How long accepting waits after descriptors ran out.
constexpr auto kAcceptBackOff = std::chrono::milliseconds(500);
// One read from a connection: a connection holds at most this and one
// frame not yet whole, besides the record it is sending.
constexpr size_t kReadChunk = 16384;

// Takes the address in network form; a family other than IPv4 or IPv6 counts as not loopback.
bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&ip);
  }
  return false;
}

// Numeric output only, so that no name lookup can hold up the single thread. A failed conversion
// leaves the question marks in place, since the text is only used in log lines.
std::string PeerName(const sockaddr_storage& address) {
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  ::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  return std::string(host) + ":" + port;
}

}  // namespace

// State of one terminal's connection, owned by the map and gone once Close erases it. Sequenced
// frames collect in `held` and raw-path bytes in `plain`; whatever is left in either at the end is
// reported as an incomplete record.
struct Receiver::Connection {
  int fd = -1;
  std::string peer;
  link::FrameReader reader;
  int version = 0;        // of the hello; 0 until it came
  uint64_t transfer = 0;  // version 2: the transfer the hello named
  // Starts at 0, so the first sequenced frame must carry number 1.
  uint16_t last_sequence = 0;  // of the last sequenced frame answered
  bool answered = false;       // a sequenced frame has been answered
  // Kept whole, type and payload, so that a repeated frame gets the very same answer without being
  // processed again.
  link::Frame last_answer{link::FrameType::kAck};
  std::string held;           // packets of a record not yet complete
  uint32_t held_record = 0;   // version 2: the number of the held record
  std::string plain;          // raw-path bytes after the last stored line
  // Raw-path frames are not answered one by one, so a refusal is remembered here until EndPlain
  // can report it.
  bool plain_refused = false;  // a raw-path line was refused since the last end frame
};

Receiver::Receiver(Options options, std::FILE* log) : options_(std::move(options)), log_(log) {}

// Closes what is still open, also after a Start that failed half way. It logs no incomplete
// records; Run does that by closing each connection through Close before it returns.
Receiver::~Receiver() {
  for (auto& [fd, connection] : connections_) ::close(fd);
  for (int fd : {out_fd_, listen_fd_, signal_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// On failure the descriptors opened so far stay in their members for the destructor to close. Only
// the first address the name resolves to is used.
bool Receiver::Start(std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string port = std::to_string(options_.port);
  if (::getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    *error = "cannot resolve the address " + options_.host;
    return false;
  }
  // Frees the address list on each return path below; `found` stays usable until then.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
  // Checked before the output is opened, so a refused address does not create the file.
  if (!options_.allow_remote && !IsLoopback(found->ai_addr)) {
    *error = options_.host +
             " is not a loopback address; the protocol has no authentication, so listening on a network "
             "needs --allow-remote";
    return false;
  }
  // Appending keeps what earlier runs stored, and each write lands at the current end of the file.
  out_fd_ = ::open(options_.out.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out_fd_ < 0) {
    *error = "cannot open " + options_.out + " for appending: " + std::strerror(errno);
    return false;
  }
  listen_fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a restarted receiver bind its port while connections of the previous run still linger in
  // TIME_WAIT.
  if (listen_fd_ >= 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listen_fd_ < 0 || ::bind(listen_fd_, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listen_fd_, 256) != 0) {
    *error = "cannot listen on " + options_.host + ":" + port + ": " + std::strerror(errno);
    return false;
  }
  // With port 0 the system picks the port, so the real one has to be read back from the socket.
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // Ctrl-C and SIGTERM arrive as readable data, so that the loop ends cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The signals must be blocked before they can be read from a signalfd; unblocked, their default
  // action would end the process before Run could close connections and print the totals.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd_ < 0) {
    *error = std::string("cannot wait for signals: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Also keeps the log quiet: the limit is reported once on reaching it, and again only after the
// count has been below it in between.
bool Receiver::Accepting(Clock::time_point now) {
  if (connections_.size() >= options_.max_connections) {
    if (!at_limit_) {
      std::fprintf(log_, "%zu connections open (--max-connections): new ones wait until one ends\n",
                   connections_.size());
      at_limit_ = true;
    }
    return false;
  }
  at_limit_ = false;
  return now >= accept_again_;
}

int Receiver::Run() {
  std::vector<pollfd> waits;
  std::vector<int> gone;
  for (;;) {
    Clock::time_point now = Clock::now();
    bool accepting = Accepting(now);
    // -1 waits without end. At the connection limit that is enough, because a place only comes
    // free through an event on a polled connection; only the back-off needs a clock.
    int timeout = -1;
    if (!accepting && now < accept_again_) {
      // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and the loop would
      // spin until the time had passed.
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(accept_again_ - now).count());
    }
    waits.clear();
    waits.push_back({signal_fd_, POLLIN, 0});
    // poll ignores a negative descriptor, so the entry can stay in the list and the connections
    // begin at index 2 either way.
    waits.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
    for (auto& [fd, connection] : connections_) waits.push_back({fd, POLLIN, 0});
    if (::poll(waits.data(), waits.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "pdt-receiver: poll: %s\n", std::strerror(errno));
      return 1;
    }
    // The signal itself is not read; its arrival is enough to end the loop.
    if (waits[0].revents != 0) break;
    if (waits[1].revents & POLLIN) Accept();
    gone.clear();
    for (size_t i = 2; i < waits.size(); ++i) {
      // Hang-ups and errors count too, not just POLLIN: the recv in Serve then reports the end or
      // the error, and the connection is closed.
      if (waits[i].revents == 0) continue;
      auto it = connections_.find(waits[i].fd);
      if (it != connections_.end() && !Serve(*it->second)) gone.push_back(waits[i].fd);
    }
    // Closed only after the pass, so that the descriptor numbers in `waits` keep meaning the
    // connections they were polled for. Accept has already run, so a number freed here is reused
    // in a later pass at the earliest.
    for (int fd : gone) Close(fd);
  }
  while (!connections_.empty()) Close(connections_.begin()->first);
  std::fprintf(log_,
               "received %ld records (%ld bytes) over %ld connections; %ld refused, %ld dropped on purpose, "
               "%ld incomplete, %ld repeats not stored again\n",
               totals_.records, totals_.bytes, totals_.connections, totals_.refused, totals_.dropped,
               totals_.incomplete, totals_.repeats);
  std::fflush(log_);
  return 0;
}

// Empties the queue of waiting connections in one go, until accept4 has no more or the limit is
// reached; beyond the limit they stay queued in the kernel.
void Receiver::Accept() {
  while (connections_.size() < options_.max_connections) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call, or a peer that gave up while queued, says nothing about the next
      // connection in the queue.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays queued; polling the socket again at once
        // would only spin until a descriptor is free.
        if (!out_of_descriptors_) {
          std::fprintf(log_, "cannot accept a connection: %s; trying again every %lld ms\n", std::strerror(errno),
                       static_cast<long long>(kAcceptBackOff.count()));
          std::fflush(log_);
        }
        out_of_descriptors_ = true;
        // Accepting leaves the listening socket out of the poll until this moment, while open
        // connections are served as usual.
        accept_again_ = Clock::now() + kAcceptBackOff;
      }
      return;
    }
    // The first success ends the episode, so the next shortage is logged anew.
    if (out_of_descriptors_) {
      std::fprintf(log_, "accepting connections again\n");
      out_of_descriptors_ = false;
    }
    if (!options_.allow_remote && !IsLoopback(reinterpret_cast<sockaddr*>(&address))) {
      ::close(fd);
      continue;
    }
    // Answers are a few bytes and the terminal may be waiting for one before it sends more, so
    // they should not be held back to be merged with later data.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->peer = PeerName(address);
    connections_[fd] = std::move(connection);
    ++totals_.connections;
  }
}

// The only way a single connection ends while running. Both buffers together count as one
// incomplete record, and a record refused for its length was cleared beforehand and is not counted
// here.
void Receiver::Close(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& connection = *it->second;
  if (!connection.held.empty() || !connection.plain.empty()) {
    ++totals_.incomplete;
    std::fprintf(log_, "dropped an incomplete record of %zu bytes from %s\n",
                 connection.held.size() + connection.plain.size(), connection.peer.c_str());
  }
  ::close(fd);
  connections_.erase(it);
}

bool Receiver::Refuse(Connection& connection, const std::string& why) {
  std::fprintf(log_, "closed %s: %s\n", connection.peer.c_str(), why.c_str());
  return false;
}

// Reads once, then handles each whole frame that has become available; a partial frame stays in
// the reader. Bytes beyond one chunk remain in the socket, which polls as readable again, so a
// busy terminal cannot keep the others from their turn.
bool Receiver::Serve(Connection& connection) {
  char buffer[kReadChunk];
  ssize_t count = ::recv(connection.fd, buffer, sizeof buffer, 0);
  if (count == 0) return false;
  // Nothing to read after all is no reason to close; other errors are.
  if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  connection.reader.Feed(std::string_view(buffer, static_cast<size_t>(count)));
  link::Frame frame;
  for (;;) {
    switch (connection.reader.Next(frame)) {
      case link::FrameReader::Result::kNeedMore:
        return true;
      case link::FrameReader::Result::kBroken:
        return Refuse(connection, "not the packet protocol");
      case link::FrameReader::Result::kBadCrc:
        // The connection's sequence state is left alone, so the terminal can send the frame again
        // under the same number.
        if (!Answer(connection, link::FrameType::kNak, frame.sequence,
                    std::string(1, static_cast<char>(link::NakReason::kBadFrame)))) {
          return false;
        }
        break;
      case link::FrameReader::Result::kFrame:
        if (!Handle(connection, frame)) return false;
        break;
    }
  }
}

// A negative fail_after means no limit, and 0 refuses from the first record on, which the welcome
// already tells the terminal.
bool Receiver::CanStore() const {
  return !failed_ && (options_.fail_after < 0 || totals_.records < options_.fail_after);
}

// Sends the whole frame before returning, although the socket is non-blocking. False means that
// the connection is of no more use and the caller should close it.
bool Receiver::Answer(Connection& connection, link::FrameType type, uint16_t sequence, std::string payload) {
  std::string bytes = link::EncodeFrame({type, sequence, std::move(payload)});
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and
    // end the process.
    ssize_t sent = ::send(connection.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      rest.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd wait{connection.fd, POLLOUT, 0};
      // A peer that leaves no room for the answer within 5 seconds is given up.
      if (::poll(&wait, 1, 5000) != 1) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reaches only connections whose hello has come. A failed send is ignored here, since the map is
// being walked and must not lose entries; the connection's own next read or answer shows the
// failure.
void Receiver::TellReady(bool ready) {
  for (auto& [fd, connection] : connections_) {
    if (connection->version != 0) Answer(*connection, link::FrameType::kStatus, 0, std::string(1, ready ? 1 : 0));
  }
}

bool Receiver::Store(Connection& connection, std::string record, bool whole_line) {
  if (whole_line && (record.empty() || record.back() != '\n')) record.push_back('\n');
  // Taken after the line feed is added, so that the byte totals match the file, and before the
  // record is moved away.
  size_t size = record.size();
  return WriteRecords(connection, std::move(record), {&size, 1}) == 1;
}

// `sizes` must describe `bytes` from its start, without gaps. Records are stored from the front
// and the rest counted as refused: with fail_after 5, 3 stored and 4 offered, 2 are written and 2
// refused.
size_t Receiver::WriteRecords(Connection& connection, std::string bytes, std::span<const size_t> sizes) {
  // As many as may still be stored, in one write: whole records only.
  size_t count = sizes.size();
  if (failed_) count = 0;
  if (options_.fail_after >= 0) count = std::min<size_t>(count, static_cast<size_t>(std::max(0L, options_.fail_after - totals_.records)));
  totals_.refused += static_cast<long>(sizes.size() - count);
  if (count == 0) return 0;
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) length += sizes[i];
  ssize_t written = ::write(out_fd_, bytes.data(), length);
  // A failed sync is treated like a failed write: none of the batch counts as stored, even if its
  // bytes reached the file.
  if (written != static_cast<ssize_t>(length) || (options_.sync && ::fdatasync(out_fd_) != 0)) {
    // A short write may have left part of a record: the file is not ours to
    // repair blindly, so say so and take nothing more.
    std::fprintf(log_, "cannot write %s: %s\n", options_.out.c_str(), written < 0 ? std::strerror(errno) : "short write");
    // Not reset anywhere, so from here on each further record is refused, on all connections.
    failed_ = true;
    totals_.refused += static_cast<long>(count);
    TellReady(false);
    return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    ++totals_.records;
    totals_.bytes += static_cast<long>(sizes[i]);
    if (!options_.quiet) {
      std::fprintf(log_, "record %ld: %zu bytes from %s\n", totals_.records, sizes[i], connection.peer.c_str());
    }
  }
  // Storing the last permitted record tells the terminals at once, ahead of the acknowledgement
  // for that record.
  if (!CanStore()) TellReady(false);
  return count;
}

// With "a\r\nbc\npart" waiting, the sizes become 3 and 3, six bytes are written as two records,
// and "part" stays for the next frame. Carriage returns are stored as received.
bool Receiver::StorePlainLines(Connection& connection) {
  std::vector<size_t> sizes;
  size_t start = 0;
  bool too_long = false;
  for (size_t end; (end = connection.plain.find('\n', start)) != std::string::npos; start = end + 1) {
    // The line feed counts towards the length; a line of exactly max_record bytes still passes.
    if (end + 1 - start > options_.max_record) {
      too_long = true;
      break;
    }
    sizes.push_back(end + 1 - start);
  }
  // The unfinished rest is measured too, which bounds the buffer when no line feed ever comes.
  too_long = too_long || connection.plain.size() - start > options_.max_record;
  // `start` is now just past the last accepted line, so complete lines ahead of one that is too
  // long are still stored.
  if (!sizes.empty() && WriteRecords(connection, connection.plain.substr(0, start), sizes) < sizes.size()) {
    connection.plain_refused = true;
  }
  // Refused lines are removed as well; they are not tried again.
  connection.plain.erase(0, start);
  if (too_long) {
    connection.plain.clear();  // refused: not an incomplete record of the connection's end
    ++totals_.refused;
  }
  return !too_long;
}

// Must be the first frame from the terminal that counts. A version other than 0 marks the hello as
// done, which opens the way for data and for status frames.
bool Receiver::HandleHello(Connection& connection, const link::Frame& frame) {
  if (connection.version != 0) return Refuse(connection, "a second hello");
  std::optional<link::Hello> hello = link::ParseHello(frame.payload);
  if (!hello) return Refuse(connection, "not a hello of the packet protocol");
  // The lower of the two versions is spoken; the welcome says which.
  link::Welcome welcome{CanStore(), std::min(hello->version, options_.max_version)};
  connection.version = welcome.version;
  // If the agreed version is 1, the transfer is ignored even when the hello named one: hello 2
  // with max_version 1 gives a version 1 connection.
  if (welcome.version >= 2) {
    connection.transfer = hello->transfer;
    // Registered before the lookup; a transfer already known keeps its last stored record, and the
    // welcome tells the terminal where to go on.
    transfers_.Begin(hello->transfer);
    welcome.last_stored = transfers_.LastStored(hello->transfer);
  }
  return Answer(connection, link::FrameType::kWelcome, 0, link::EncodeWelcome(welcome));
}

// Checks whether a frame is allowed in the connection's state and version, so that the functions
// behind it can rely on that. False closes the connection.
bool Receiver::Handle(Connection& connection, const link::Frame& frame) {
  using link::FrameType;
  if (frame.type == FrameType::kHello) return HandleHello(connection, frame);
  bool from_terminal = frame.type == FrameType::kData || frame.type == FrameType::kRecord ||
                       frame.type == FrameType::kPlain || frame.type == FrameType::kEnd;
  if (!from_terminal) return true;  // frames meant for the terminal
  if (connection.version == 0) return Refuse(connection, "data before the hello");
  switch (frame.type) {
    case FrameType::kPlain: {
      // One raw-path frame may complete several records, so the count from before is needed to
      // notice that the disconnect threshold was passed.
      long before = totals_.records;
      connection.plain += frame.payload;
      if (!StorePlainLines(connection)) {
        return Refuse(connection, "a raw-path line longer than " + std::to_string(options_.max_record) +
                                      " bytes (--max-record)");
      }
      return !DisconnectDue(connection, before);
    }
    case FrameType::kData:
      if (connection.version != 1) return Refuse(connection, "a version 1 data frame on a version 2 connection");
      if (frame.payload.size() > link::kMaxPacketText) {
        return Refuse(connection, "a packet of " + std::to_string(frame.payload.size()) + " bytes, more than the " +
                                      std::to_string(link::kMaxPacketText) + " the protocol allows");
      }
      break;
    case FrameType::kRecord:
      if (connection.version < 2) return Refuse(connection, "a record piece on a version 1 connection");
      // Must come before TakePiece, which uses the parsed piece without testing for a failed
      // parse. With a header of 5 bytes and at most 121 of text, a piece with 200 text bytes is
      // 205 bytes long and is refused.
      if (frame.payload.size() < link::kPieceHeader ||
          frame.payload.size() > link::kPieceHeader + link::kMaxPacketText) {
        return Refuse(connection, "a record piece of " + std::to_string(frame.payload.size()) +
                                      " bytes, outside the protocol's 5 to " +
                                      std::to_string(link::kPieceHeader + link::kMaxPacketText));
      }
      break;
    default:  // kEnd
      if (!frame.payload.empty()) return Refuse(connection, "an end frame with a payload");
      break;
  }
  // The counter runs over all connections and includes repetitions: with drop_every 3, the 3rd,
  // 6th and 9th frames vanish. No answer goes out and the sequence stays put, so the terminal's
  // resend is accepted as new.
  if (frame.type != FrameType::kEnd && options_.drop_every > 0 && ++data_frames_ % options_.drop_every == 0) {
    ++totals_.dropped;
    return true;
  }
  return HandleSequenced(connection, frame);
}

Receiver::Outcome Receiver::TooLong(Connection& connection) {
  connection.held.clear();  // refused: not an incomplete record of the connection's end
  ++totals_.refused;
  return Outcome::kTooLong;
}

// Version 1: joins packets into a record and stores it at the first packet that ends it. An empty
// packet is not full, so it ends the record too.
Receiver::Outcome Receiver::TakePacket(Connection& connection, const std::string& text) {
  if (!CanStore()) {
    ++totals_.refused;
    connection.held.clear();  // the record is refused whole
    return Outcome::kRefused;
  }
  // Checked before appending, so `held` stays within max_record. With a limit of 1000 and packets
  // of 120 bytes, eight make 960 and the ninth would make 1080, so it is refused.
  if (connection.held.size() + text.size() > options_.max_record) return TooLong(connection);
  connection.held += text;
  // Version 1 has no end mark: a packet that is not full, or that ends in a
  // line feed, ends its record.
  if (text.size() >= link::kFullPacket && text.back() != '\n') return Outcome::kTaken;
  bool stored = Store(connection, std::move(connection.held), true);
  // A moved-from string has no guaranteed content; clearing it ensures the next record starts
  // empty.
  connection.held.clear();
  return stored ? Outcome::kTaken : Outcome::kRefused;
}

// Version 2: the record number and end mark decide, not the length of the text. Numbers above the
// last stored one may skip; only mixing pieces of two records is out of order.
Receiver::Outcome Receiver::TakePiece(Connection& connection, const std::string& payload) {
  link::RecordPiece piece = *link::ParsePiece(payload);
  // 0 is what LastStored gives when nothing is stored, so a record 0 would pass for one already
  // stored.
  if (piece.record == 0) return Outcome::kOutOfOrder;
  // If 2 was stored last, a piece of record 2 is acknowledged and thrown away. Pieces of it held
  // here are dropped as well, since another connection of the same transfer may have completed it
  // meanwhile.
  if (piece.record <= transfers_.LastStored(connection.transfer)) {
    // Sent again over a new connection after it was stored: taken, not
    // stored a second time.
    if (connection.held_record == piece.record) connection.held.clear();
    // Counted at the final piece only, so a record sent again in several pieces is one repeat.
    if (piece.ends_record) {
      ++totals_.repeats;
      std::fprintf(log_, "record %u of transfer %016llx from %s was stored before: not stored again\n", piece.record,
                   static_cast<unsigned long long>(connection.transfer), connection.peer.c_str());
    }
    return Outcome::kTaken;
  }
  if (!connection.held.empty() && connection.held_record != piece.record) return Outcome::kOutOfOrder;
  if (!CanStore()) {
    ++totals_.refused;
    connection.held.clear();
    return Outcome::kRefused;
  }
  if (connection.held.size() + piece.text.size() > options_.max_record) return TooLong(connection);
  connection.held += piece.text;
  connection.held_record = piece.record;
  if (!piece.ends_record) return Outcome::kTaken;
  bool stored = Store(connection, std::move(connection.held), true);
  connection.held.clear();
  if (!stored) return Outcome::kRefused;
  // Noted only after the write succeeded; noted earlier, a record that failed to be stored would
  // be acknowledged as a repeat when sent again.
  transfers_.Stored(connection.transfer, piece.record);
  return Outcome::kTaken;
}

// Ends a stretch of raw-path data: text without a final line feed becomes a record of its own,
// stored without adding one. The answer covers all lines since the previous end frame.
Receiver::Outcome Receiver::EndPlain(Connection& connection) {
  if (!StorePlainLines(connection)) return Outcome::kTooLong;
  if (!connection.plain.empty() && !Store(connection, std::move(connection.plain), false)) {
    connection.plain_refused = true;
  }
  connection.plain.clear();
  bool refused = connection.plain_refused;
  // Reset so that the next end frame reports only on its own lines.
  connection.plain_refused = false;
  return refused ? Outcome::kRefused : Outcome::kTaken;
}

bool Receiver::HandleSequenced(Connection& connection, const link::Frame& frame) {
  // Without `answered`, a first frame numbered 0 would match the initial last_sequence and receive
  // an acknowledgement for nothing.
  if (connection.answered && frame.sequence == connection.last_sequence) {
    // A repetition: the terminal missed the answer. Nothing is stored twice.
    return Answer(connection, connection.last_answer.type, frame.sequence, connection.last_answer.payload);
  }
  // The cast makes the numbers wrap: after 65535 the sum is 65536, which becomes 0.
  if (frame.sequence != static_cast<uint16_t>(connection.last_sequence + 1)) {
    return Answer(connection, link::FrameType::kNak, frame.sequence,
                  std::string(1, static_cast<char>(link::NakReason::kOutOfOrder)));
  }
  // A plain sleep; as there is one thread, the other connections wait as well.
  if (frame.type != link::FrameType::kEnd && options_.delay_ms > 0) ::poll(nullptr, 0, options_.delay_ms);
  long before = totals_.records;
  Outcome outcome = frame.type == link::FrameType::kData     ? TakePacket(connection, frame.payload)
                    : frame.type == link::FrameType::kRecord ? TakePiece(connection, frame.payload)
                                                             : EndPlain(connection);
  if (outcome == Outcome::kOutOfOrder) {
    // Not taken: the terminal may send the right frame with this number.
    return Answer(connection, link::FrameType::kNak, frame.sequence,
                  std::string(1, static_cast<char>(link::NakReason::kOutOfOrder)));
  }
  // Refusals are remembered like successes, so repeating a refused frame brings the same answer
  // and does not count the refusal twice.
  connection.answered = true;
  connection.last_sequence = frame.sequence;
  connection.last_answer = outcome == Outcome::kTaken
                               ? link::Frame{link::FrameType::kAck}
                               : link::Frame{link::FrameType::kNak, 0,
                                             std::string(1, static_cast<char>(link::NakReason::kCannotStore))};
  if (!Answer(connection, connection.last_answer.type, frame.sequence, connection.last_answer.payload)) return false;
  // The refusal is sent before closing, so the terminal can learn the reason from the answer and
  // not just from a lost connection.
  if (outcome == Outcome::kTooLong) {
    return Refuse(connection, "a record longer than " + std::to_string(options_.max_record) + " bytes (--max-record)");
  }
  return !DisconnectDue(connection, before);
}

// Fires for the connection whose frame carried the total across the threshold, and once per run:
// with disconnect_after 5, a raw frame that takes the count from 3 to 6 triggers it. A value of 0
// does not trigger, because the count before is already at the threshold.
bool Receiver::DisconnectDue(Connection& connection, long records_before) {
  long after = options_.disconnect_after;
  if (after < 0 || disconnected_ || records_before >= after || totals_.records < after) return false;
  disconnected_ = true;
  std::fprintf(log_, "disconnecting %s after %ld records, as asked\n", connection.peer.c_str(), totals_.records);
  return true;
}

}  // namespace receiver
