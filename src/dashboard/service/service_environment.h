// What the service layer needs from the rest of the program, set once at
// start-up: the console that shows the login prompts, the spinner and the
// operator question of the retry policy, and the way to pause between
// attempts (tests replace it so that thirty failed attempts take
// milliseconds).
#pragma once

#include <functional>
#include <mutex>
#include <stop_token>

#include "platform/console/console.h"

namespace ov {

// The console used by login() and the retry policy. Must be set before
// either runs.
void set_service_console(console::Console& console);
console::Console& service_console();

// Pauses the calling thread; by default it sleeps. `pause` replaces it
// (nullptr restores sleeping).
using PauseFunction = std::function<void(double seconds)>;
void set_pause_function(PauseFunction pause);
void pause_for(double seconds);
// The same, cut short by a stop request, which raises Interrupted.
void pause_for(double seconds, const std::stop_token& stop);

// One operator question of the retry policy at a time.
std::mutex& user_interaction_lock();

}  // namespace ov
