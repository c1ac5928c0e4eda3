// The listening sockets as /proc lists them (readable by everyone, with their owner's user), and
// the processes whose descriptors this user may see.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/port_holder.h"

namespace tillora {
namespace {

constexpr const char* kServiceUser = "tillora";
constexpr const char* kListenState = "0A";

struct TListening {
  unsigned long Uid = 0;
  std::string Inode;
};

// "0100007F:2512 00000000:0000 0A ..." per line: the port is the hex digits after the colon.
std::vector<TListening> ListeningOn(int port) {
  std::vector<TListening> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, inode;
      unsigned long uid = 0, timeout = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const size_t colon = local.rfind(':');
      if (state != kListenState || colon == std::string::npos) continue;
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) found.push_back({uid, inode});
    }
  }
  return found;
}

std::string ProcessName(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// The process that holds the socket, among those whose descriptors may be read.
std::optional<std::string> ProcessWithSocket(const std::string& inode) {
  const std::string target = "socket:[" + inode + "]";
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename();
    // This program's own sockets are no other copy's.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
    std::error_code denied;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", denied)) {
      std::error_code gone;
      if (std::filesystem::read_symlink(fd.path(), gone).string() == target) return pid;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> TilloraHoldingPort(int port) {
  if (port <= 0 || port > 65535) return std::nullopt;
  const passwd* service = ::getpwnam(kServiceUser);
  for (const TListening& socket : ListeningOn(port)) {
    if (const auto pid = ProcessWithSocket(socket.Inode)) {
      if (ProcessName(*pid) == "tillora") return "Tillora, process " + *pid;
      continue;
    }
    // The service's processes are hidden from other users; its user is not.
    if (service && socket.Uid == service->pw_uid) return std::string("the tillora service");
  }
  return std::nullopt;
}

}  // namespace tillora
