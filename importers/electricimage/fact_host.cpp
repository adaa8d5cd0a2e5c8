/*
 * One record shared by the whole import holds the host's pointers and a refusal flag that stays
 * set until cleared.
 */
#include "fact_host.h"

namespace {

struct host_link {
  request_function request = nullptr;
  quilan_callback* host = nullptr;
  bool host_refused = false;
};

host_link host_state;

}  // namespace

// Leaves the refusal flag alone, so a new host still needs fact_clear_host_refusal.
void fact_set_host(request_function request, quilan_callback* host) {
  host_state.request = request;
  host_state.host = host;
}

request_function fact_host_request() { return host_state.request; }

quilan_callback* fact_host_object() { return host_state.host; }

void fact_note_host_refusal() { host_state.host_refused = true; }

bool fact_host_refused() { return host_state.host_refused; }

void fact_clear_host_refusal() { host_state.host_refused = false; }
