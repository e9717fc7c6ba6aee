// The page's calls read straight from the JavaScript value of a script
// message, without its JSON text: the value is measured where it is, refused
// beyond the channel's bounds, and only then read into a value tree, each
// text copied once. No GTK types here; JavaScriptCore's own only.
#pragma once

#include <jsc/jsc.h>

#include <expected>
#include <string>

#include "shell/ipc.h"

namespace tarnelo::shell {

// Reads one call from `message` (a value of its context, which must not run
// script of anyone else's meanwhile). Measures it first with
// call_measure_script and fails, having copied nothing, with
// call_fault_text when it is beyond `bounds` or no JSON data; then fails as
// read_page_call does for a message that is no call. Numbers come out as the
// JSON reader classifies the text JSON.stringify writes for them (5 and -0
// non-negative integers, -5 a negative one, 1.5 and 2^64 floats), NaN and
// the infinities null; undefined is left out of an object and null in an
// array.
std::expected<PageCall, std::string> read_page_message(JSCValue* message, const CallBounds& bounds = {});

}  // namespace tarnelo::shell
