// plugra.js: the browser control for a web page. The control runs in the plugra-host
// program on this machine; this script talks to it over a WebSocket on 127.0.0.1.
//
//   const ocx = await Plugra.connect();            // ws://127.0.0.1:28921/ by default
//   await ocx.SelectType(1);                        // every method returns a promise
//   const v = await ocx.GetVersion();
//   await ocx.put('User', 'admin');                 // properties: get(name) / put(name, value)
//   ocx.addEventListener('GetPlayStatus', (status) => { ... });
//   ocx.addEventListener('close', () => { ... });  // the host went away: the control is gone
//
// Methods take and give texts, integers and booleans; a refused call (unknown member,
// wrong arguments, a lost connection) rejects its promise with an Error whose message is
// the host's reason. Every call settles: one with a text that holds half a surrogate pair
// (a text cut inside an emoji) is refused at once, without reaching the host. The control's window is a window of the host program, not part of
// the page.
//
// Events: ocx.events lists the control's events (from the host) and 'close', which this
// script fires once when the connection to the host ends (the host stopped or was closed,
// ocx.close() was called, or the page came back from the browser's back/forward cache, see
// below); calls made after it are refused.
//
// Leaving the page: a browser may keep a page that was navigated away in its back/forward
// cache, frozen, for minutes, and its connection with it; the host would keep the page's
// control all that time (its window, a folder picker, its plays and recordings). So the
// connection closes when the page hides ('pagehide'; the host then ends the control) and the
// page hears nothing while it is hidden; when the page is shown again from the cache,
// 'close' fires (and calls that were under way are refused), so that the page can connect
// again. Calls made once the page hid are refused.
//
// Plugra.connect() rejects with an Error whose `code` says why:
//   'refused'      the host runs but refused this page: its origin is not registered
//                  (plugra-host --register --allow-origin <the page's origin>), or the
//                  address does not name this machine's loopback; a page in a sandboxed
//                  frame (without allow-same-origin) or a file:// page has no origin the
//                  host can serve, and is told so;
//   'too-many'     the host serves as many pages as it may (a few of each site, a few dozen
//                  in all): the message is the host's, to show the user; closing another
//                  page of the control makes room;
//   'not-running'  nothing answers at the address: the host is not running;
//   'left'         the page hid before the connection was made (told when it is shown
//                  again from the back/forward cache).
(function (global) {
    'use strict';

    // The page's connections and connections being made: each closes when the page hides
    // (_hide) and tells its end when the page comes back from the back/forward cache (_show).
    const live = new Set();
    let hidden = false;
    if (typeof global.addEventListener === 'function') {
        global.addEventListener('pagehide', () => {
            hidden = true;
            for (const c of [...live]) c._hide();
        });
        global.addEventListener('pageshow', (e) => {
            if (!e.persisted) return;  // the first showing of a page that loaded
            hidden = false;
            for (const c of [...live]) c._show();
        });
    }

    // Half a UTF-16 surrogate pair (a text cut with slice() inside an emoji): JSON.stringify
    // writes it as an escape that names no character, and the host refuses the call.
    const halfPair = /[\ud800-\udbff](?![\udc00-\udfff])|(?:^|[^\ud800-\udbff])[\udc00-\udfff]/;
    const wellFormed = (text) =>
        typeof text.isWellFormed === 'function' ? text.isWellFormed() : !halfPair.test(text);
    // Where a value of a request holds such a text ('' when none does).
    const illFormed = (value, where) => {
        if (typeof value === 'string') return wellFormed(value) ? '' : where;
        if (value === null || typeof value !== 'object') return '';
        for (const [key, inner] of Object.entries(value)) {
            const found = wellFormed(key) ? illFormed(inner, where) : where;
            if (found) return found;
        }
        return '';
    };

    class Plugra {
        constructor(socket, hello) {
            this._socket = socket;
            this._next = 1;
            this._pending = new Map();
            this._listeners = new Map();
            this._ended = false;
            this.members = hello.members;
            this.events = hello.events.map((e) => e.name).concat(['close']);
            for (const m of hello.members) {
                if (m.kind === 'method' && !(m.name in this)) {
                    this[m.name] = (...args) => this.call(m.name, ...args);
                }
            }
            socket.onmessage = (e) => {
                if (!hidden) this._receive(e.data);
            };
            // A close of a hidden page is told when the page is shown again.
            socket.onclose = () => {
                if (!hidden) this._end();
            };
            live.add(this);
        }

        _hide() {
            this._socket.close();
        }
        _show() {
            this._end();
        }

        _end() {
            if (this._ended) return;
            this._ended = true;
            live.delete(this);
            for (const { reject } of this._pending.values()) {
                reject(new Error('connection to the control closed'));
            }
            this._pending.clear();
            this._emit('close', []);
        }

        // Resolves once the host greeted the page with the control's members.
        static connect(url = 'ws://127.0.0.1:28921/') {
            return new Promise((resolve, reject) => {
                let socket = null;
                let settled = false;
                const settle = (then) => {
                    if (settled) return;
                    settled = true;
                    live.delete(attempt);
                    then();
                };
                const attempt = {
                    _hide: () => socket && socket.close(),
                    _show: () => settle(() => reject(Plugra._left())),
                };
                live.add(attempt);
                if (hidden) return;  // rejected when the page is shown again
                socket = new WebSocket(url);
                // A browser tells a page nothing about why a WebSocket failed: whether the
                // host answered at all tells a refusal from a host that is not running.
                const failed = () => {
                    if (hidden) return;
                    settle(() => Plugra._whyNot(url).then(reject));
                };
                socket.onerror = failed;
                socket.onclose = failed;
                socket.onmessage = (e) => {
                    if (hidden || settled) return;
                    let msg;
                    try {
                        msg = JSON.parse(e.data);
                    } catch (err) {
                        settle(() => {
                            socket.close();
                            reject(err);
                        });
                        return;
                    }
                    if (msg.hello) {
                        settle(() => {
                            socket.onerror = null;
                            resolve(new Plugra(socket, msg.hello));
                        });
                    }
                };
            });
        }

        static _left() {
            const e = new Error('the page was left before the connection to the control host ' +
                                'was made; connect again');
            e.code = 'left';
            return e;
        }

        // A plain request to the host's address completes when something answers there (the
        // host refuses it too, whatever the page) and fails when nothing listens. The host
        // lets a page it serves read its answer: one that has no room for the page says why.
        static async _whyNot(url) {
            // The origin the browser names in the handshake: a sandboxed frame's is opaque
            // ("null"), whatever its address says.
            const origin = typeof self !== 'undefined' && typeof self.origin === 'string'
                ? self.origin
                : typeof location !== 'undefined' ? location.origin : '';
            const opaque = origin === 'null' || origin.startsWith('file:');
            const http = url.replace(/^ws/, 'http');
            try {
                const answer = await fetch(http, { cache: 'no-store' });
                const e = new Error(answer.status === 503
                    ? (await answer.text()).trim()
                    : 'the control host had no room for this page when it connected; connect ' +
                      'again');
                e.code = 'too-many';
                return e;
            } catch (err) {
                // Not readable: the page is not one the host serves, or nothing listens.
            }
            let answered = true;
            try {
                await fetch(http, { mode: 'no-cors', cache: 'no-store' });
            } catch (err) {
                answered = false;
            }
            const e = !answered
                ? new Error(`the control host is not running: nothing answers at ${url}`)
                : opaque
                ? new Error('the control host cannot serve this page: a page in a sandboxed ' +
                            'frame (without allow-same-origin) or a file:// page has no origin ' +
                            'to register; serve it from an http:// or https:// origin, outside ' +
                            'such a frame')
                : new Error(`the control host refused this page: register its origin ${origin} ` +
                            `(plugra-host --register --allow-origin ${origin}) and reach the ` +
                            'host at a loopback address');
            e.code = answered ? 'refused' : 'not-running';
            return e;
        }

        // A member by name or dispatch id.
        call(member, ...args) {
            return this._send({ call: member, args });
        }
        get(property) {
            return this._send({ get: property });
        }
        put(property, value) {
            return this._send({ put: property, value });
        }

        addEventListener(name, listener) {
            if (!this._listeners.has(name)) this._listeners.set(name, new Set());
            this._listeners.get(name).add(listener);
        }
        removeEventListener(name, listener) {
            const set = this._listeners.get(name);
            if (set) set.delete(listener);
        }

        close() {
            this._socket.close();
        }

        // Every call settles: a request the host could not read is refused here, at once.
        _send(request) {
            return new Promise((resolve, reject) => {
                if (this._socket.readyState !== WebSocket.OPEN) {
                    reject(new Error('connection to the control closed'));
                    return;
                }
                const member = request.call !== undefined ? request.call
                    : request.get !== undefined ? request.get : request.put;
                const half = illFormed(member, 'the member\'s name') ||
                    (request.args || []).reduce((found, a, i) =>
                        found || illFormed(a, `argument ${i + 1}`), '') ||
                    illFormed(request.value, 'the value');
                if (half) {
                    reject(new Error(`${half} holds half of a surrogate pair, which is no ` +
                                     'character: cut texts at a character\'s end'));
                    return;
                }
                const id = this._next++;
                let text;
                try {
                    text = JSON.stringify(Object.assign({ id }, request));
                } catch (err) {
                    reject(err);  // a value JSON cannot carry (a BigInt, a cycle)
                    return;
                }
                this._pending.set(id, { resolve, reject });
                this._socket.send(text);
            });
        }

        _receive(text) {
            let msg;
            try {
                msg = JSON.parse(text);
            } catch (err) {
                return;
            }
            if (typeof msg.event === 'string') {
                this._emit(msg.event, Array.isArray(msg.args) ? msg.args : []);
                return;
            }
            const waiting = this._pending.get(msg.id);
            if (!waiting) return;
            this._pending.delete(msg.id);
            if ('error' in msg) waiting.reject(new Error(msg.error));
            else waiting.resolve(msg.result);
        }

        _emit(name, args) {
            const set = this._listeners.get(name);
            if (!set) return;
            for (const listener of [...set]) {
                try {
                    listener(...args);
                } catch (err) {
                    setTimeout(() => {
                        throw err;
                    });
                }
            }
        }
    }

    global.Plugra = Plugra;
})(typeof window !== 'undefined' ? window : globalThis);
