// The file actions of a posix_spawn call, owned for as long as they are used.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

  // The child's descriptor `fd` on /dev/null.
  SpawnActions& Discard(int fd) {
    posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    return *this;
  }
  SpawnActions& Redirect(int from, int to) {
    posix_spawn_file_actions_adddup2(&actions_, from, to);
    return *this;
  }
  SpawnActions& ChangeDirectory(const char* directory) {
    posix_spawn_file_actions_addchdir_np(&actions_, directory);
    return *this;
  }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};
