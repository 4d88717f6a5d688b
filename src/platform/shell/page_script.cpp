/*
 * Holds the script that runs in the application's pages and fills its @...@ markers with script
 * literals. In the page, invoke first asks channelWorks whether a fetch to the bridge scheme gets
 * through; that one answer, kept in channel, decides for each invoke between a fetch and a script
 * message. listen stores its handler before it calls the back end, so an event that arrives before
 * the reply still finds it, and deliver runs the stored handlers whose event name matches. The
 * link and drag rules work beside the bridge, through listeners on window.
 */
#include "platform/shell/page_script.h"

#include "platform/shell/policy.h"

namespace tw::shell {

namespace {

// Kept as plain ES2020 without a build step: it runs before the page's own bundle.
constexpr std::string_view kScript = R"JS(
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TARNWICK__')) return;

  // Captured now, before the page's own script could replace them.
  const nativeFetch = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const messageHandlers = window.webkit && window.webkit.messageHandlers;
  const bridgeHandler = messageHandlers && messageHandlers[@BRIDGE_HANDLER@];
  const windowHandler = messageHandlers && messageHandlers[@WINDOW_HANDLER@];

  function parseOrText(text) {
    try { return parse(text); } catch (e) { return text; }
  }

  const messageKey = @MESSAGE_KEY@;

  // Answers the envelope's JSON text: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
  async function postBridgeMessage(command, body) {
    if (!bridgeHandler) throw 'bridge unavailable';
    return bridgeHandler.postMessage({ command: command, body: body, key: messageKey });
  }

  async function viaMessageHandler(command, body) {
    const reply = parse(await postBridgeMessage(command, body));
    if (reply.ok) return reply.value;
    throw reply.error;
  }

  // Whether the bridge's own channel (its scheme, reached by fetch) works in this page, asked
  // once, with the first call. Any answer at all, even the refusal of the empty command,
  // proves it; only a channel that is not there (no fetch, the scheme not registered or not
  // allowed) sends calls as script messages instead. Deciding that per call from a failed
  // fetch would send a call twice: a reload cuts off the requests in flight after the back
  // end has taken them.
  let channel = null;
  function channelWorks() {
    if (channel === null) {
      channel = nativeFetch === null
        ? Promise.resolve(false)
        : nativeFetch(@BRIDGE_BASE@, { method: 'POST', body: '', cache: 'no-store' }).then(
            function () { return true; }, function () { return false; });
    }
    return channel;
  }

  // Set once the page starts to go (a reload, a navigation): a call whose request is cut off
  // then never settles, so the leaving page records no failure for a command that still runs.
  // NB: the engine tells a reloading page `beforeunload` before it cuts off the page's
  // requests, and `pagehide` only after their failures have been handled.
  let leaving = false;
  window.addEventListener('beforeunload', function () { leaving = true; });
  window.addEventListener('pagehide', function () { leaving = true; });
  window.addEventListener('pageshow', function () { leaving = false; });

  function lostAnswer(command) {
    if (leaving) return new Promise(function () {});
    return Promise.reject('The launcher did not answer ' + command + ': the request to it was cut off');
  }

  // Rejects with the back end's error value itself (a plain string), never an Error object.
  async function invoke(command, args) {
    const name = String(command);
    const body = stringify(args === undefined ? {} : args);
    if (!(await channelWorks())) return viaMessageHandler(name, body);
    let response;
    let text;
    try {
      // A string body only: the shell refuses every other kind of body unread.
      response = await nativeFetch(@BRIDGE_BASE@ + encodeURIComponent(name), {
        method: 'POST',
        body: body,
        cache: 'no-store',
      });
      text = await response.text();
    } catch (e) {
      return lostAnswer(name);
    }
    const value = parseOrText(text);
    if (response.ok) return value;
    throw value;
  }

  const handlers = new Map();
  let nextHandlerId = 1;

  async function listen(event, handler) {
    const id = nextHandlerId++;
    handlers.set(id, { event: String(event), handler: handler });
    try {
      await invoke('event:listen', { event: String(event), handler: id });
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
    return async function unlisten() {
      if (!handlers.delete(id)) return;
      try { await invoke('event:unlisten', { event: String(event), eventId: id }); } catch (e) {}
    };
  }

  function deliver(batch) {
    for (let i = 0; i < batch.length; i++) {
      const name = batch[i][0];
      const payload = batch[i][1];
      for (const [id, entry] of handlers) {
        if (entry.event !== name) continue;
        try {
          entry.handler({ event: name, id: id, payload: payload });
        } catch (e) {
          console.error(e);
        }
      }
    }
  }

  const bridge = Object.freeze({
    invoke: invoke,
    listen: listen,
    currentWindow: Object.freeze({ label: @LABEL@ }),
  });
  Object.defineProperty(window, '__TARNWICK__', { value: bridge });
  const endpoints = @ENDPOINTS@;
  if (endpoints !== null) {
    Object.defineProperty(window, '__TARNWICK_ENDPOINTS__', { value: Object.freeze(endpoints) });
  }
  Object.defineProperty(window, '__TARNWICK_DELIVER__', { value: deliver });
  Object.defineProperty(window, '__TARNWICK_MESSAGE__', {
    // Passed on as given: the shell itself refuses a body that is not a string.
    value: function (command, body) { return postBridgeMessage(command, body); },
  });

  // Links: a primary click not handled by the page on an anchor opened in a new window
  // (target _blank, or Ctrl/Shift held) goes to the desktop's default handler.
  const OPENER_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const target = e.target instanceof Element ? e.target : null;
    const anchor = target && target.closest('a');
    if (!anchor || typeof anchor.href !== 'string' || anchor.href === '') return;
    if (!(anchor.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(anchor.href); } catch (err) { return; }
    if (OPENER_PROTOCOLS.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    invoke('opener:open_url', { url: url.href }).catch(function (err) {
      console.warn('open link failed', err);
    });
  });

  // Drag region: a primary press on an element inside the nearest marked region "app-drag"
  // (not "app-no-drag", not a control) asks the shell to move the window natively; a double
  // press toggles maximize. The shell acts only while the button is still held.
  const CONTROLS = 'a[href],button,input,select,textarea,label,summary,[contenteditable=""],' +
    '[contenteditable="true"],[role="button"],[role="link"],[role="textbox"]';
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !windowHandler) return;
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const region = target.closest('.app-drag, .app-no-drag');
    if (!region || !region.classList.contains('app-drag')) return;
    const control = target.closest(CONTROLS);
    if (control && region.contains(control)) return;
    e.preventDefault();
    windowHandler.postMessage(e.detail >= 2 ? 'toggle-maximize' : 'drag');
  }, true);
})();
)JS";

// Works in place, from left to right. `what` must not be empty: an empty text is found at every
// position, so the loop would never come to an end.
void replace_all(std::string& text, std::string_view what, const std::string& with) {
    // The search goes on behind the inserted text, so a value that holds the marker itself is not
    // replaced again. With "@LABEL@" found at 100 and a literal of six characters put in, the next
    // search starts at 106.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// Works in two stages: the endpoints become one JSON value, then each marker gives way to a
// literal. The passes run one after another over the whole text, so a value put in by an early
// pass is searched again by the later ones; keep marker texts out of the values.
std::string page_script(std::string_view window_label,
                        const std::map<std::string, std::string>& page_endpoints,
                        std::string_view message_key) {
    // A fresh copy for each call: kScript keeps its markers, and the label, endpoints and key of
    // one call do not reach the next.
    std::string script(kScript);
    // Stays null when there are no endpoints. The script then reads `const endpoints = null` and
    // skips defining window.__TARNWICK_ENDPOINTS__, so a page can tell "none given" from an empty
    // object.
    nlohmann::ordered_json endpoints = nullptr;
    if (!page_endpoints.empty()) {
        endpoints = nlohmann::ordered_json::object();
        // Every value goes in as a JSON string, numbers too: REQUEST_BOUND_MS with 500 reaches the
        // page as "500", which the page has to convert itself.
        for (const auto& [key, base] : page_endpoints) endpoints[key] = base;
    }
    // The literals bring their own quotes and escapes, so the markers stand bare in the template.
    // A label a"b becomes "a\"b"; quotes around the marker would break the script.
    replace_all(script, "@ENDPOINTS@", to_script_literal(endpoints));
    // The script looks the handler up by this name, and shell.cpp registers it under the same
    // constant. If the two differed, bridgeHandler would be undefined and each fallback call would
    // fail with 'bridge unavailable'.
    replace_all(script, "@BRIDGE_HANDLER@", to_script_literal(nlohmann::ordered_json(kBridgeHandler)));
    replace_all(script, "@WINDOW_HANDLER@", to_script_literal(nlohmann::ordered_json(kWindowHandler)));
    replace_all(script, "@BRIDGE_BASE@", to_script_literal(nlohmann::ordered_json(std::string(kBridgeBase))));
    // The key lands in a constant inside the script's outer function, and postBridgeMessage adds
    // it to each message. A caller of window.__TARNWICK_MESSAGE__ therefore passes only the
    // command and the body.
    replace_all(script, "@MESSAGE_KEY@", to_script_literal(nlohmann::ordered_json(std::string(message_key))));
    replace_all(script, "@LABEL@", to_script_literal(nlohmann::ordered_json(std::string(window_label))));
    // A new marker in the template needs its own pass above. One left in place as code is a syntax
    // error, and then no part of the script runs, the bridge included.
    return script;
}

}  // namespace tw::shell
