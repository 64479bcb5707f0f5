// plugra.js: the browser control for a web page. The control runs in the plugra-host
// program on this machine; this script talks to it over a WebSocket on 127.0.0.1.
//
//   const ocx = await Plugra.connect();            // ws://127.0.0.1:28921/ by default
//   await ocx.SelectType(1);                        // every method returns a promise
//   const v = await ocx.GetVersion();
//   await ocx.put('User', 'admin');                 // properties: get(name) / put(name, value)
//   ocx.addEventListener('GetPlayStatus', (status) => { ... });
//
// Methods take and give texts, integers and booleans; a refused call (unknown member,
// wrong arguments, a lost connection) rejects its promise with an Error whose message is
// the host's reason. The control's window is a window of the host program, not part of
// the page.
(function (global) {
    'use strict';

    class Plugra {
        constructor(socket, hello) {
            this._socket = socket;
            this._next = 1;
            this._pending = new Map();
            this._listeners = new Map();
            this.members = hello.members;
            this.events = hello.events.map((e) => e.name);
            for (const m of hello.members) {
                if (m.kind === 'method' && !(m.name in this)) {
                    this[m.name] = (...args) => this.call(m.name, ...args);
                }
            }
            socket.onmessage = (e) => this._receive(e.data);
            socket.onclose = () => {
                for (const { reject } of this._pending.values()) {
                    reject(new Error('connection to the control closed'));
                }
                this._pending.clear();
                this._emit('close', []);
            };
        }

        // Resolves once the host greeted the page with the control's members.
        static connect(url = 'ws://127.0.0.1:28921/') {
            return new Promise((resolve, reject) => {
                const socket = new WebSocket(url);
                socket.onerror = () => reject(new Error('the control host is not reachable'));
                socket.onclose = () => reject(new Error('the control host refused the page'));
                socket.onmessage = (e) => {
                    let msg;
                    try {
                        msg = JSON.parse(e.data);
                    } catch (err) {
                        reject(err);
                        return;
                    }
                    if (msg.hello) {
                        socket.onerror = null;
                        resolve(new Plugra(socket, msg.hello));
                    }
                };
            });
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

        _send(request) {
            return new Promise((resolve, reject) => {
                if (this._socket.readyState !== WebSocket.OPEN) {
                    reject(new Error('connection to the control closed'));
                    return;
                }
                const id = this._next++;
                this._pending.set(id, { resolve, reject });
                this._socket.send(JSON.stringify(Object.assign({ id }, request)));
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
