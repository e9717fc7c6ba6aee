// tarnelo-call: makes backend command calls exactly as the page makes them,
// through the real dispatcher. A developer and test driver, not part of the
// product.
//
//   tarnelo-call NAME [ARGS_JSON]   one call; prints the answer (exit 0) or
//                                   the rejection as a JSON string (exit 1)
//   tarnelo-call --bytes NAME       one call with a raw-bytes payload
//   tarnelo-call --describe         prints the command table as JSON (name,
//                                   argument keys in decoding order with
//                                   their kinds, the answer's kind)
//   tarnelo-call --batch            one JSON object per input line:
//                                   {"cmd": NAME, "args": VALUE} or
//                                   {"cmd": NAME, "bytes": true}; writes
//                                   {"ok": ANSWER} or {"err": REJECTION} per line
#include <cstdio>
#include <iostream>
#include <string>

#include "commands/dispatcher.h"
#include "json/json.h"

namespace {

using tarnelo::CommandCall;
using tarnelo::CommandReply;

// One call as the shell makes it: a name that is no command is rejected with
// the shell's own text.
CommandReply call(const std::string& name, tarnelo::CommandArguments args) {
    static const tarnelo::AppHandle app;
    CommandReply reply = std::unexpected(std::string());
    CommandCall c{name, std::move(args), &app, [&reply](CommandReply r) { reply = std::move(r); }};
    if (!tarnelo::dispatch_command(c)) {
        std::string rejection;
        tarnelo::json::write_string(rejection, tarnelo::command_not_found_text(name));
        reply = std::unexpected(std::move(rejection));
    }
    return reply;
}

int usage() {
    std::fputs("usage: tarnelo-call NAME [ARGS_JSON] | --bytes NAME | --batch | --describe\n", stderr);
    return 2;
}

int run_batch() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string out;
        auto request = tarnelo::json::parse(line);
        const tarnelo::json::Value* cmd = request ? request->find("cmd") : nullptr;
        if (!request || cmd == nullptr || !cmd->is_string()) {
            out = "{\"err\":";
            tarnelo::json::write_string(out, request ? "batch line without a \"cmd\" string" : request.error());
            out += '}';
        } else {
            const tarnelo::json::Value* bytes = request->find("bytes");
            tarnelo::CommandArguments args = tarnelo::json::Value(tarnelo::json::Object{});
            if (bytes != nullptr && bytes->is_bool() && bytes->as_bool()) {
                args = std::string();
            } else if (const tarnelo::json::Value* a = request->find("args")) {
                args = *a;
            }
            CommandReply reply = call(cmd->as_string(), std::move(args));
            out = reply ? "{\"ok\":" + *reply + "}" : "{\"err\":" + reply.error() + "}";
        }
        std::cout << out << '\n' << std::flush;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string first = argv[1];
    if (first == "--batch") return argc == 2 ? run_batch() : usage();
    if (first == "--describe") {
        if (argc != 2) return usage();
        std::cout << tarnelo::describe_commands() << '\n';
        return 0;
    }

    std::string name;
    tarnelo::CommandArguments args;
    if (first == "--bytes") {
        if (argc != 3) return usage();
        name = argv[2];
        args = std::string();
    } else {
        if (argc > 3) return usage();
        name = first;
        auto parsed = tarnelo::json::parse(argc == 3 ? std::string_view(argv[2]) : std::string_view("{}"));
        if (!parsed) {
            std::fprintf(stderr, "tarnelo-call: ARGS_JSON is not JSON: %s\n", parsed.error().c_str());
            return 2;
        }
        args = std::move(*parsed);
    }
    CommandReply reply = call(name, std::move(args));
    if (reply) {
        std::cout << *reply << '\n';
        return 0;
    }
    std::cout << reply.error() << '\n';
    return 1;
}
