/*
 * Routes a named call to its command body and sends the reply. A fixed table pairs each command
 * with where it runs and with a small function that extracts the arguments and calls the matching
 * member of Bodies. dispatch looks the name up, then either runs the entry at once or moves the
 * call into a task; both paths go through execute, which turns exceptions into error replies, and
 * deliver, which hands the reply to the call's resolver. The table is constant, and the bodies are
 * shared with running tasks.
 */
#include "lib/dispatcher/dispatcher.h"

#include <array>

#include "platform/runtime/runtime.h"

namespace tw::dispatcher {
namespace {

using nlohmann::json;

// A call's arguments as the extraction sees them.
struct Args {
    // This struct owns nothing: the name and payload it refers to must stay alive until the
    // entry's function has returned.
    std::string_view command;
    const json& payload;
    // The extractors test this before looking at the payload, so the caller reads that bytes
    // arrived and not that a key is missing.
    bool bytes_payload;
};

// The wording completes "must be a string, not ...", which is why the article is part of the text.
std::string_view json_kind(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "binary data";
    }
}

// The value under `key`, or nullptr when the payload is not an object or lacks the key.
const json* lookup(const Args& args, std::string_view key) {
    if (!args.payload.is_object())
        return nullptr;
    auto it = args.payload.find(key);
    // The pointer leads into the payload itself, so it is valid only as long as the payload is.
    return it == args.payload.end() ? nullptr : &*it;
}

Result<std::string> required_string(const Args& args, std::string_view key) {
    if (args.bytes_payload)
        return fail(bytes_payload_text(args.command, key));
    const json* value = lookup(args, key);
    if (!value)
        return fail(missing_argument_text(args.command, key));
    // A null value counts as present and fails here. For install_modpack with slug 5 the text is:
    // invalid arguments for command "install_modpack": key "slug" must be a string, not a number.
    if (!value->is_string())
        return fail(invalid_argument_text(args.command, key,
                                          "must be a string, not " + std::string(json_kind(*value))));
    return value->get<std::string>();
}

// Absent and null both mean "not given"; an empty string is given and empty.
Result<std::optional<std::string>> optional_string(const Args& args, std::string_view key) {
    if (args.bytes_payload)
        return fail(bytes_payload_text(args.command, key));
    const json* value = lookup(args, key);
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return fail(invalid_argument_text(
            args.command, key, "must be a string or null, not " + std::string(json_kind(*value))));
    return std::optional<std::string>(value->get<std::string>());
}

// An options record: the body reads the record's own fields; only an object can hold one.
Result<json> required_object(const Args& args, std::string_view key) {
    if (args.bytes_payload)
        return fail(bytes_payload_text(args.command, key));
    const json* value = lookup(args, key);
    if (!value)
        return fail(missing_argument_text(args.command, key));
    if (!value->is_object())
        return fail(invalid_argument_text(args.command, key,
                                          "must be an object, not " + std::string(json_kind(*value))));
    // This copies the record, so the body's argument does not depend on the payload.
    return *value;
}

// An editor options record, which its reader takes in either of its two forms: the object
// of named fields or the array of the fields in order.
Result<json> required_record(const Args& args, std::string_view key) {
    if (args.bytes_payload)
        return fail(bytes_payload_text(args.command, key));
    const json* value = lookup(args, key);
    if (!value)
        return fail(missing_argument_text(args.command, key));
    if (!value->is_object() && !value->is_array())
        return fail(invalid_argument_text(args.command, key,
                                          "must be an object or an array, not " + std::string(json_kind(*value))));
    return *value;
}

using Runner = Reply (*)(const Args&, const Bodies&, EventSink&);

// One row of the command table. The runner is a plain function pointer, so the table's lambdas
// cannot capture anything; the bodies and the sink are passed in on each call.
struct Entry {
    CommandInfo info;
    Runner run;
};

// Arguments are extracted in the order listed; the first failure answers the call and the
// body does not run.
const std::array<Entry, 19> k_table = {{
    {{"system_info", Runs::MainThread},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.system_info(s); }},
    {{"detect_java", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         // An absent or null customPath reaches the body as nullopt, while a value of another
         // type, such as a number, fails the call.
         TW_TRY(custom_path, optional_string(a, "customPath"));
         return b.detect_java(custom_path, s);
     }},
    {{"instance_dir", Runs::MainThread},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.instance_dir(s); }},
    {{"ensure_instance_dir", Runs::MainThread},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.ensure_instance_dir(s); }},
    {{"launch_instance", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(options, required_object(a, "options"));
         return b.launch_instance(options, s);
     }},
    {{"kill_instance", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(session_id, required_string(a, "sessionId"));
         return b.kill_instance(session_id, s);
     }},
    {{"running_sessions", Runs::Task},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.running_sessions(s); }},
    {{"mc_auth_begin", Runs::Task},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.mc_auth_begin(s); }},
    {{"mc_auth_poll", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(device_code, required_string(a, "deviceCode"));
         return b.mc_auth_poll(device_code, s);
     }},
    {{"mc_auth_refresh", Runs::Task},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.mc_auth_refresh(s); }},
    {{"mc_auth_cached", Runs::Task},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.mc_auth_cached(s); }},
    {{"mc_auth_clear", Runs::Task},
     [](const Args&, const Bodies& b, EventSink& s) -> Reply { return b.mc_auth_clear(s); }},
    {{"install_modpack", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         // With both keys missing, the reply names slug only, because jobId is not looked at after
         // a failure.
         TW_TRY(slug, required_string(a, "slug"));
         TW_TRY(job_id, required_string(a, "jobId"));
         return b.install_modpack(slug, job_id, s);
     }},
    {{"cancel_install", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(job_id, required_string(a, "jobId"));
         return b.cancel_install(job_id, s);
     }},
    {{"await_install", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(job_id, required_string(a, "jobId"));
         return b.await_install(job_id, s);
     }},
    {{"read_instance_manifest", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(instance_path, required_string(a, "instancePath"));
         return b.read_instance_manifest(instance_path, s);
     }},
    {{"create_vanilla_instance", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         // Here an array passes as well, unlike the options of launch_instance, which must be an
         // object.
         TW_TRY(options, required_record(a, "options"));
         return b.create_vanilla_instance(options, s);
     }},
    {{"add_mod_to_instance", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(options, required_record(a, "options"));
         return b.add_mod_to_instance(options, s);
     }},
    {{"remove_mod_from_instance", Runs::Task},
     [](const Args& a, const Bodies& b, EventSink& s) -> Reply {
         TW_TRY(options, required_record(a, "options"));
         return b.remove_mod_from_instance(options, s);
     }},
}};

// Holds the public half of each row side by side, so that commands() can return a span over it in
// table order. It is defined after k_table because initialisation within one file follows the
// order of definition.
const std::array<CommandInfo, 19> k_infos = [] {
    std::array<CommandInfo, 19> out{};
    for (size_t i = 0; i < k_table.size(); ++i)
        out[i] = k_table[i].info;
    return out;
}();

// Compares names byte for byte, row by row. The result points into the constant table, so a task
// can keep it after dispatch has returned.
const Entry* find_entry(std::string_view name) {
    for (const Entry& e : k_table)
        if (e.info.name == name)
            return &e;
    return nullptr;
}

// The one boundary where a body's stray exception becomes the call's error reply.
Reply execute(const Entry& entry, const Args& args, const Bodies& bodies, EventSink& sink) noexcept {
    // The enclosing function is noexcept, so an exception that got past guarded would terminate
    // the process.
    return runtime::guarded(internal_failure_prefix(entry.info.name),
                            [&] { return entry.run(args, bodies, sink); });
}

using Resolver = std::function<void(Result<nlohmann::ordered_json>)>;

void deliver(Resolver& resolve, Reply reply) noexcept {
    try {
        // Calling an empty std::function throws, so a call that came without a resolver has its
        // reply dropped here.
        if (resolve)
            resolve(std::move(reply));
    } catch (...) {
        // NB: the shell's resolver must not throw; if it does, the reply is lost, not the thread.
    }
}

// What a task needs once the call has been handed over.
struct TaskCall {
    // The task owns its data because dispatch only borrows the Invocation, which may be gone when
    // the worker runs. The Args built in the task refers to these members.
    std::string command;
    json payload;
    bool bytes_payload;
    Resolver resolve;
};

}  // namespace

std::span<const CommandInfo> commands() { return k_infos; }

// Uses the same lookup as dispatch, so both agree on which names are commands.
std::optional<Runs> find_command(std::string_view name) {
    const Entry* e = find_entry(name);
    if (!e)
        return std::nullopt;
    return e->info.runs;
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
    return invalid_argument_text(command, key, "is missing");
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return invalid_argument_text(command, key,
                                 "cannot be read: the arguments arrived as raw bytes, not a JSON object");
}

// Serves two cases: a body that threw, and a task that could not be started, where ": " and the
// cause are appended.
std::string internal_failure_prefix(std::string_view command) {
    return "command \"" + std::string(command) + "\" failed unexpectedly";
}

// Only the sink's address is kept. The bodies sit behind a shared pointer, so copies of the
// dispatcher use the same set and a running task can hold on to it by itself.
Dispatcher::Dispatcher(EventSink& sink, Bodies bodies)
    : m_sink(&sink), m_bodies(std::make_shared<const Bodies>(std::move(bodies))) {}

bool Dispatcher::dispatch(shell::Invocation& call) const {
    const Entry* entry = find_entry(call.command);
    // Nothing has been moved out of the call yet, so the shell can still handle it.
    if (!entry)
        return false;

    if (entry->info.runs == Runs::MainThread) {
        Resolver resolve = std::move(call.resolve);
        // The payload is borrowed and not moved, since the body finishes while the caller's
        // Invocation is still alive.
        Reply reply = execute(*entry, Args{entry->info.name, call.payload, call.bytes_payload},
                              *m_bodies, *m_sink);
        deliver(resolve, std::move(reply));
        return true;
    }

    // Shared between the task and this function, because the resolver is needed again below if the
    // task cannot be started.
    auto task = std::make_shared<TaskCall>(TaskCall{std::string(entry->info.name),
                                                    std::move(call.payload), call.bytes_payload,
                                                    std::move(call.resolve)});
    // The closure captures copies of the two member pointers and not the dispatcher, so it does
    // not need the dispatcher to stay alive. Its copy of the shared pointer keeps the bodies in
    // existence until the task is done.
    Status started = runtime::spawn([task, entry, bodies = m_bodies, sink = m_sink] {
        Reply reply = execute(*entry, Args{task->command, task->payload, task->bytes_payload},
                              *bodies, *sink);
        deliver(task->resolve, std::move(reply));
    });
    // No worker will answer a call whose task did not start, so the error reply is sent from here.
    if (!started.ok())
        deliver(task->resolve, fail(internal_failure_prefix(entry->info.name) + ": " + started.error()));
    // This is true even after a failed start: the call was taken over and has already had its
    // reply.
    return true;
}

}  // namespace tw::dispatcher
