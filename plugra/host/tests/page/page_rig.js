'use strict';
// What the control's test pages share (the rig of page_rig.py serves it beside plugra.js): the
// list of checks, posted to the test program at the end; waits; the steps the program answers
// (what a page cannot do: screenshots, clicks, files); the control's connection with every
// event it fires collected in one list.
//
//     PageRig.run(async ({ check, waitFor, step, connect, events, q }) => { ... });
const PageRig = (() => {
    const q = new URLSearchParams(location.search);
    const results = [];
    const events = [];
    const check = (name, ok, detail) => results.push({ name, ok: !!ok, detail: String(detail) });
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const waitFor = async (cond, ms = 30000) => {
        const end = Date.now() + ms;
        while (Date.now() < end) {
            if (cond()) return true;
            await sleep(20);
        }
        return cond();
    };
    const step = async (name, data = {}) => {
        const r = await fetch('/step', { method: 'POST', body: JSON.stringify({ name, data }) });
        return r.json();
    };
    // Every event of the control goes to `events` as [name, ...args].
    const listen = (ocx) => {
        for (const name of ocx.events) {
            ocx.addEventListener(name, (...args) => events.push([name, ...args]));
        }
        return ocx;
    };
    const connect = async () => listen(await Plugra.connect(`ws://127.0.0.1:${q.get('ws')}/`));
    // A play started with `start` (AutoPlay) again while its outcome is the client giving up
    // alone (-2: it gives the camera 5 s to open a play, which a loaded machine may miss), at
    // most three times, as a page would; `count()` gives the events heard so far, `heard(from)`
    // the GetPlayStatus values since event `from`. Gives the values each try heard (waited for
    // at most `ms`).
    const playTries = async (start, count, heard, ms) => {
        const tries = [];
        while (tries.length < 3) {
            const from = count();
            await start();
            await waitFor(() => heard(from).length > 0, ms);
            const got = heard(from);
            tries.push(got);
            if (got.length !== 1 || got[0] !== -2) break;
        }
        return tries;
    };
    // The control logs in to the simulated P2P platform and camera (`v`: step('values')) and
    // plays the camera in its single view, at the size the tests' layout expects (playTries);
    // gives the first status each try heard, as JSON.
    const playCamera = async (ocx, v) => {
        const statuses = (from) => events.slice(from).filter((e) => e[0] === 'GetPlayStatus')
            .map((e) => e[1]);
        await ocx.SetP2PType(2);
        await ocx.SetNEWP2P_LoginPathformPram(v.platform_user, v.platform_address);
        await ocx.SetNEWP2P_LoginDevParam(v.device_id, v.device_user, v.device_password, 0);
        await ocx.SetNEWP2P_ImageName('hall');
        await ocx.SelectType(1);
        await ocx.SetControlWidthAndHeight(958, 560);
        await ocx.StartNewp2p();
        const tries = await playTries(() => ocx.AutoPlay(), () => events.length, statuses, 60000);
        return JSON.stringify(tries.map((got) => (got.length ? got[0] : 'none')));
    };
    // Runs the page's body; an exception is a failed check; the checks go to /result.
    const run = (body) => (async () => {
        try {
            await body(PageRig);
        } catch (e) {
            check('no exception', false, e && e.stack ? e.stack : e);
        }
        document.getElementById('log').textContent = JSON.stringify(results, null, 1);
        await fetch('/result', { method: 'POST', body: JSON.stringify(results) });
    })();
    return { q, results, events, check, sleep, waitFor, step, listen, connect, playTries, playCamera,
             run };
})();
