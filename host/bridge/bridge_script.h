#pragma once

#include <string>
#include <string_view>

namespace kestrova::bridge {

// The script-message handler the page posts its calls to.
inline constexpr std::string_view kMessageHandler = "kestrova";

// Injected at document start into the app's own page. It defines the single
// global the UI's shell module talks to; the host answers calls through
// __resolve and delivers events through __emit.
inline std::string bridge_script();

namespace detail {

// The script, up to the handler's name and after it.
inline constexpr std::string_view kScriptHead = R"JS((function () {
  'use strict';
  if (window.__KESTROVA_HOST__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[')JS";

inline constexpr std::string_view kScriptTail = R"JS('];
  if (!channel) return;
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  var host = {
    invoke: function (cmd, args) {
      var id = nextId++;
      return new Promise(function (resolve, reject) {
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          channel.postMessage(JSON.stringify({ id: id, cmd: String(cmd), args: args || {} }));
        } catch (e) {
          pending.delete(id);
          reject(new Error(String(e && e.message || e)));
        }
      });
    },
    listen: function (event, handler) {
      var set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      var entry = function (payload) { handler(payload); };
      set.add(entry);
      return function () { set.delete(entry); };
    }
  };
  Object.defineProperty(host, '__resolve', {
    value: function (id, ok, value) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(new Error(String(value)));
    }
  });
  Object.defineProperty(host, '__emit', {
    value: function (event, payload) {
      var set = listeners.get(event);
      if (!set) return;
      Array.from(set).forEach(function (handler) {
        try { handler(payload); } catch (e) { setTimeout(function () { throw e; }); }
      });
    }
  });
  Object.freeze(host);
  Object.defineProperty(window, '__KESTROVA_HOST__', { value: host, writable: false, configurable: false });
})();)JS";

}  // namespace detail

inline std::string bridge_script() {
  return std::string(detail::kScriptHead) + std::string(kMessageHandler) +
         std::string(detail::kScriptTail);
}

}  // namespace kestrova::bridge
