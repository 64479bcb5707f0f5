'use strict';
// The parent's side of driven.html: pages in frames, each with a control of its own, which
// the parent opens, drives and closes.
//
//     const pages = DrivenPages(PageRig);
//     const a = await pages.open('a');          // throws when it did not connect
//     await a.call('SelectType', 1);            // the member's result; rejects with its error
//     a.statuses(from)                          // GetPlayStatus values heard since event `from`
//     await pages.prepare(a, v);                // P2P log-in values, single view, client
//     const got = await pages.play(a, v);       // prepare, then AutoPlay: its statuses
//     const again = await pages.autoPlay(a);    // AutoPlay alone, with the values given
//     a.leave();                                // the frame goes, as a closed tab
//     await pages.camera('check', { media: 1 }); // a check: the camera's counts became these
const DrivenPages = ({ q, waitFor, step, check, playTries }) => {
    const pages = new Map();
    window.addEventListener('message', (e) => {
        const page = pages.get(e.data && e.data.name);
        if (!page) return;
        const m = e.data;
        if (m.event) page.events.push(m.event);
        else if (m.ready) page.ready = true;
        else if (m.failed) page.failed = m.failed;
        else if (page.calls.has(m.id)) {
            const { resolve, reject } = page.calls.get(m.id);
            page.calls.delete(m.id);
            (m.ok ? resolve : reject)(m.ok ? m.value : new Error(m.value));
        }
    });

    const open = async (name) => {
        const frame = document.createElement('iframe');
        frame.src = `driven.html?name=${encodeURIComponent(name)}&ws=${q.get('ws')}`;
        let next = 0;
        const page = {
            name, frame, events: [], calls: new Map(), ready: false, failed: null,
            call: (member, ...args) => new Promise((resolve, reject) => {
                const id = ++next;
                page.calls.set(id, { resolve, reject });
                frame.contentWindow.postMessage({ id, member, args }, '*');
            }),
            statuses: (from = 0) => page.events.slice(from).filter((e) => e[0] === 'GetPlayStatus')
                .map((e) => e[1]),
            leave: () => {
                frame.remove();
                pages.delete(name);
            },
        };
        pages.set(name, page);
        document.body.appendChild(frame);
        await waitFor(() => page.ready || page.failed, 60000);
        if (!page.ready) throw new Error(`page ${name} did not connect: ${page.failed}`);
        return page;
    };

    // The test program waits until the camera's counts are `want` (its detail has the last
    // ones it saw).
    const camera = async (name, want) => {
        const s = await step('camera', { want });
        check(name, s.ok, s.detail);
    };

    // A P2P page's log-in values (v: the test program's, with the page's own changes), its
    // single view and its client (StartNewp2p).
    const prepare = async (page, v, size = [398, 298]) => {
        await page.call('SetP2PType', 2);
        await page.call('SetNEWP2P_LoginPathformPram', v.platform_user, v.platform_address);
        await page.call('SetNEWP2P_LoginDevParam', v.device_id, v.device_user,
                        v.device_password, 0);
        await page.call('SelectType', 1);
        await page.call('SetControlWidthAndHeight', size[0], size[1]);
        await page.call('StartNewp2p');
    };

    // AutoPlay; gives the GetPlayStatus values of the start (its last try, after the client
    // gave up alone: PageRig.playTries).
    const autoPlay = async (page) => {
        const tries = await playTries(() => page.call('AutoPlay'), () => page.events.length,
                                      page.statuses, 90000);
        return tries[tries.length - 1];
    };

    // prepare, then AutoPlay.
    const play = async (page, v, size = [398, 298]) => {
        await prepare(page, v, size);
        return autoPlay(page);
    };

    return { open, prepare, play, autoPlay, camera };
};
