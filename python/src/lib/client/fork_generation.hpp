// Tells a process forked from the one that made something from that process itself.
#pragma once

namespace kestrova::http {

// How many forks this process descends from since the first call here (counted by a
// pthread_atfork handler that the first call installs). A value recorded before a fork
// differs from the value read in the child.
unsigned fork_generation();

}  // namespace kestrova::http
