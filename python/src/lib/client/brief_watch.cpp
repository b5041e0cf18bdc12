/*
 * Gives each thread its own WatchRecord, created on first use.
 */
#include "client/brief_watch.hpp"

namespace kestrova::http {

WatchRecord& this_thread_watch_record() {
    thread_local WatchRecord record;
    return record;
}

}  // namespace kestrova::http
