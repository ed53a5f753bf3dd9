// The floor of an acknowledged upload: forks a server on a loopback TCP
// port, then sends it each line of FILE (with its line feed) over one
// connection and waits for its one-byte answer before the next. The server
// appends each line to OUT with one write and then answers. Prints how many
// lines were answered.
//
//   round_trip_floor FILE OUT
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= n;
  }
  return true;
}

void NoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Appends each whole line read from the connection to out, then answers it.
int Serve(int listener, const char* path) {
  const int connection = accept(listener, nullptr, nullptr);
  const int out = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (connection < 0 || out < 0) {
    std::perror(connection < 0 ? "accept" : path);
    return 1;
  }
  NoDelay(connection);
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n < 0) {
      std::perror("read");
      return 1;
    }
    if (n == 0) return pending.empty() ? 0 : 1;
    pending.append(buffer, n);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!WriteAll(out, pending.data() + start, end + 1 - start) || !WriteAll(connection, "A", 1)) {
        std::perror("write");
        return 1;
      }
    }
    pending.erase(0, start);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: round_trip_floor FILE OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("listen");
    return 1;
  }
  const pid_t server = fork();
  if (server < 0) {
    std::perror("fork");
    return 1;
  }
  if (server == 0) _exit(Serve(listener, argv[2]));
  close(listener);

  const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0 || connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    return 1;
  }
  NoDelay(connection);
  unsigned long long answered = 0;
  bool ok = true;
  for (size_t start = 0, end; ok && (end = data.find('\n', start)) != std::string::npos; start = end + 1) {
    char answer;
    ok = WriteAll(connection, data.data() + start, end + 1 - start) && read(connection, &answer, 1) == 1;
    answered += ok;
  }
  close(connection);
  int status = 0;
  waitpid(server, &status, 0);
  std::printf("%llu\n", answered);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
