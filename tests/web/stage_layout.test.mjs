// The page on stage, read from across the room on a laptop: in each state the
// action of the moment stands inside the window without scrolling, the error
// line never moves the buttons and is read whole, a take starting or its
// title arriving moves nothing, no word or number with its unit is split
// over two lines, and every text and control stands out from what lies
// behind it (WCAG AA, from the computed styles). Each state is the real
// application's answer with the case's fields laid over it on the way to the
// page; pictures of every case go to the artifacts folder.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { artifactPath, eventually } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const longTitle =
  'Een heel lang nummer met een titel die maar doorgaat over de liefde, de zee en de laatste trein naar huis (live, verlengde versie met gastmuzikanten)';

const connected = { connected: true, busy: false, starting_reaper: false, reaper_closed: false, uncertain: false };
const remoteBase = {
  version: '0.1.0', project_available: true, project_selected: true, device_ok: true, sample_rate: 48000,
  free_gb: 123.456, take: 0, audio_fault: false, reaper_closing: false, last_error: '',
};
const usbIdle = {
  mode: 'usb', connected: true, mounted: true, state: 0, busy: false, owned: false, recovery: false, searching: false,
  write_allowed: true, host: '192.168.1.60', mixer_role: 'Bandmixer', error: '', status_error: '', notice: '',
  files: [], devices: [],
};

const cases = [
  { name: 'idle', label: 'NIET KLAARGEZET', main: ['#prepare'], state: { ...connected, remote: { ...remoteBase, state: 'idle' } } },
  {
    name: 'prepared',
    label: 'KLAAR',
    main: ['#stop', '#close'],
    state: { ...connected, remote: { ...remoteBase, state: 'ready' } },
  },
  {
    name: 'recording with a long title and an error',
    label: 'REC',
    main: ['#stop'],
    state: {
      ...connected,
      error: 'Geen opdrachtbevestiging; niet opnieuw verstuurd. Controleer Reaper',
      remote: { ...remoteBase, state: 'recording', song: longTitle, elapsed: 425, take: 12, sample_rate: 44100 },
    },
  },
  {
    name: 'USB only',
    label: 'GESTOPT',
    main: ['#usbRecord'],
    // Its gear would open the Mac's settings, which this mode hides.
    gone: ['#settings'],
    state: { ...connected, usb: usbIdle },
  },
  {
    // REAPER ready, USB OPNEMEN pressed: the block follows the stick's take,
    // and the stick's line and its stop stand in the window.
    name: 'both targets with the stick recording alone',
    label: 'REC',
    main: ['#usbStatus', '#usbStop'],
    texts: { '#title': 'Zomer live', '#elapsed': '01:05', '#usbStatus': 'REC · Zomer live' },
    state: {
      ...connected,
      remote: { ...remoteBase, state: 'ready' },
      usb: { ...usbIdle, mode: 'both', owned: true, state: 4, title: 'Zomer live', elapsed: 65, notice: 'USB neemt Main L/R op.' },
    },
  },
  {
    // What REAPER has to say goes first: the stick's take does not hide it.
    name: 'both targets with the stick recording and a REAPER command unconfirmed',
    label: 'OPDRACHT ONBEVESTIGD',
    recording: true,
    main: ['#prepare', '#stop', '#close'],
    texts: { '#title': 'Nog geen nummer', '#usbStatus': 'REC · Zomer live' },
    state: {
      ...connected,
      uncertain: true,
      remote: { ...remoteBase, state: 'ready' },
      usb: { ...usbIdle, mode: 'both', owned: true, state: 4, title: 'Zomer live', elapsed: 65 },
    },
  },
];

const looksRecording = (c) => c.recording ?? c.label === 'REC';

const sizes = [
  { width: 320, height: 600 },
  { width: 440, height: 760 },
];

// The state answers of the application, with the case's fields laid over them.
const showState = (session, fields) =>
  session.bridge.rewriteAnswers((value, command) => {
    if (command !== 'api' || value === null || typeof value !== 'object') return value;
    const usb = fields.usb ? { ...(value.usb || {}), ...fields.usb } : value.usb;
    return { ...value, ...fields, usb };
  });

// Boxes of the named elements in the window, the page at its top.
const boxes = (page, selectors) =>
  page.evaluate((list) => {
    window.scrollTo(0, 0);
    return list.map((selector) => {
      const node = document.querySelector(selector);
      const box = node.getBoundingClientRect();
      return { selector, top: box.top, bottom: box.bottom, visible: !node.hidden && box.height > 0 };
    });
  }, selectors);

// Words, and numbers with their unit, that lie on more than one line, in the
// buttons, the status block and the USB status.
const brokenWords = (page) =>
  page.evaluate(() => {
    const found = [];
    const places = document.querySelectorAll('button, #record, #title, #details, #usbStatus, .usb-heading, summary');
    for (const place of places) {
      if (place.getClientRects().length === 0) continue;
      const walker = document.createTreeWalker(place, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        // A long title may break anywhere: it is one long name, clamped.
        if (node.parentElement.closest('#title')) continue;
        for (const match of node.data.matchAll(/\d[\d.,]*\s(?:kHz|GB|MB|min)|\S+/g)) {
          const range = document.createRange();
          range.setStart(node, match.index);
          range.setEnd(node, match.index + match[0].length);
          const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (lines.size > 1) found.push(`${place.id || place.tagName}: ${match[0]}`);
        }
      }
    }
    return found;
  });

// Every visible text against the colour behind it, and the edge of every
// usable control against the page behind it.
const contrastFaults = (page) =>
  page.evaluate(() => {
    const channels = (colour) => {
      const parts = colour.match(/[\d.]+/g).map(Number);
      return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
    };
    const over = (top, bottom) => ({
      r: top.r * top.a + bottom.r * (1 - top.a),
      g: top.g * top.a + bottom.g * (1 - top.a),
      b: top.b * top.a + bottom.b * (1 - top.a),
      a: 1,
    });
    const background = (node) => {
      const layers = [];
      for (let at = node; at; at = at.parentElement) {
        const colour = channels(getComputedStyle(at).backgroundColor);
        if (colour.a > 0) layers.push(colour);
        if (colour.a === 1) break;
      }
      let result = channels(getComputedStyle(document.documentElement).backgroundColor);
      for (const layer of layers.reverse()) result = over(layer, result);
      return result;
    };
    const luminance = ({ r, g, b }) => {
      const linear = (v) => {
        const c = v / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const ratio = (a, b) => {
      const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (light + 0.05) / (dark + 0.05);
    };
    const faults = [];
    const all = document.querySelectorAll('body *');
    for (const node of all) {
      if (node.getClientRects().length === 0 || node.closest('[hidden], dialog:not([open])')) continue;
      const style = getComputedStyle(node);
      if (style.visibility === 'hidden' || Number(style.opacity) === 0) continue;
      const ownText = [...node.childNodes].some((child) => child.nodeType === Node.TEXT_NODE && child.data.trim() !== '');
      const behind = background(node);
      if (ownText) {
        const colour = over(channels(style.color), behind);
        const size = parseFloat(style.fontSize);
        const bold = Number(style.fontWeight) >= 700;
        const large = size >= 24 || (bold && size >= 18.66);
        const wanted = large ? 3 : 4.5;
        const seen = ratio(colour, behind);
        if (seen < wanted) faults.push(`${node.id || node.className || node.tagName} "${node.textContent.trim().slice(0, 30)}": ${seen.toFixed(2)}`);
      }
      const control = node.matches('button:not(:disabled), input:not(:disabled), select:not(:disabled)');
      if (control && style.borderTopStyle !== 'none') {
        const edge = channels(style.borderTopColor);
        const fill = channels(style.backgroundColor);
        const around = node.parentElement ? background(node.parentElement) : behind;
        // A control stands out by its edge or by its fill.
        const seen = Math.max(ratio(over(edge, around), around), ratio(over(fill, around), around));
        if (seen < 3) faults.push(`${node.id || node.tagName} edge: ${seen.toFixed(2)}`);
      }
    }
    return faults;
  });

// Waits until the page shows a case's state: its label, its look and its main buttons.
const drawn = async (page, c) => {
  await eventually(() => page.locator('#state').textContent(), (label) => label === c.label, { what: c.label });
  await eventually(() => page.evaluate(() => document.body.classList.contains('recording')), (on) => on === looksRecording(c));
  await eventually(() => boxes(page, c.main), (list) => list.every((box) => box.visible), { what: `${c.main} shown` });
};

describe('the page on stage', () => {
  const fixture = usePage({ serverFor: 'suite', pageFor: 'suite', serverOptions: { usb: true } });

  for (const size of sizes) {
    for (const c of cases) {
      it(`${c.name} at ${size.width}x${size.height}: the action of the moment without scrolling`, async () => {
        const { page } = fixture.session;
        await page.setViewportSize(size);
        showState(fixture.session, c.state);
        const wanted = c.main.map((selector) => `${selector}:${true}`);
        await eventually(
          async () => (await boxes(page, c.main)).map((box) => `${box.selector}:${box.visible}`),
          (seen) => JSON.stringify(seen) === JSON.stringify(wanted),
          { what: `${c.main} shown` },
        );
        await eventually(() => page.locator('#state').textContent(), (label) => label === c.label);
        await eventually(() => page.evaluate(() => document.body.classList.contains('recording')), (on) => on === looksRecording(c));
        for (const [selector, text] of Object.entries(c.texts || {})) {
          assert.equal(await page.locator(selector).textContent(), text, selector);
        }
        for (const selector of c.gone || []) assert.equal(await page.locator(selector).isHidden(), true, selector);
        await page.screenshot({ path: artifactPath(`stage-${c.name.replaceAll(' ', '-')}-${size.width}x${size.height}.png`) });
        for (const box of await boxes(page, c.main)) {
          assert.ok(box.top >= 0 && box.bottom <= size.height, `${box.selector} at ${box.top}-${box.bottom}`);
        }
        assert.deepEqual(await brokenWords(page), []);
        assert.deepEqual(await contrastFaults(page), []);
      });
    }
  }

  it('the recording look changes the status block itself', async () => {
    const { page } = fixture.session;
    await page.setViewportSize(sizes[0]);
    const look = () => page.evaluate(() => getComputedStyle(document.querySelector('.take')).backgroundColor);
    showState(fixture.session, cases[0].state);
    await drawn(page, cases[0]);
    const idle = await look();
    showState(fixture.session, cases[2].state);
    await eventually(() => page.evaluate(() => document.body.classList.contains('recording')), (on) => on);
    assert.notEqual(await look(), idle);
  });

  it('an error line appearing moves nothing', async () => {
    const { page } = fixture.session;
    for (const size of sizes) {
      await page.setViewportSize(size);
      const where = async () => JSON.stringify(await boxes(page, ['#prepare', '#stop', '#close', '#usbPane']));
      showState(fixture.session, { ...cases[0].state, error: '' });
      await drawn(page, cases[0]);
      await eventually(() => page.locator('#error').textContent(), (text) => text === '');
      const before = await where();
      const error = 'Reaper niet bereikbaar. Controleer Mac, wifi en webbediening op poort 8080';
      showState(fixture.session, { ...cases[0].state, error });
      await eventually(() => page.locator('#error').textContent(), (text) => text === error);
      assert.equal(await where(), before, `${size.width}x${size.height}`);
    }
  });

  it('a long error and a notice are read whole, below buttons that stay where they were', async () => {
    const { page } = fixture.session;
    const ready = { ...connected, remote: { ...remoteBase, state: 'ready' } };
    const error = 'Reaper-script reageert niet. Controleer of er op de Mac een venster op bevestiging wacht';
    const notice = 'Nog 9 GB vrij op de opname-Mac';
    for (const size of sizes) {
      await page.setViewportSize(size);
      const where = async () => JSON.stringify(await boxes(page, ['#prepare', '#stop', '#close']));
      showState(fixture.session, { ...ready, error: '' });
      await drawn(page, cases[1]);
      await eventually(() => page.locator('#error').textContent(), (text) => text === '');
      const before = await where();
      showState(fixture.session, { ...ready, error, remote: { ...ready.remote, storage_warning: notice } });
      await eventually(() => page.locator('#notice').textContent(), (text) => text === notice);
      assert.equal(await page.locator('#error').textContent(), error);
      await page.screenshot({ path: artifactPath(`stage-long-error-${size.width}x${size.height}.png`) });
      assert.equal(await where(), before, `${size.width}x${size.height}: the buttons moved`);
      // Whole: inside the window at the page's top, and no box scrolls.
      for (const box of await boxes(page, ['#error', '#notice'])) {
        assert.ok(box.visible && box.top >= 0 && box.bottom <= size.height, `${size.width}x${size.height}: ${box.selector} at ${box.top}-${box.bottom}`);
      }
      const scrolled = await page.evaluate(() =>
        ['.messages', '#error', '#notice']
          .filter((selector) => {
            const node = document.querySelector(selector);
            return node.scrollHeight > node.clientHeight;
          }),
      );
      assert.deepEqual(scrolled, [], `${size.width}x${size.height}`);
    }
  });

  it('a take starting and its title arriving move nothing', async () => {
    const { page } = fixture.session;
    // With a take number the details line is at its longest.
    const remote = { ...remoteBase, sample_rate: 44100 };
    const recording = (song) => ({ ...connected, remote: { ...remote, state: 'recording', song, elapsed: 3, take: 12 } });
    const steps = [
      { state: { ...connected, remote: { ...remote, state: 'ready' } }, title: 'Nog geen nummer' },
      { state: recording(''), title: 'Nog geen nummer' },
      { state: recording('Zomer'), title: 'Zomer' },
      { state: recording(longTitle), title: longTitle },
    ];
    for (const size of sizes) {
      await page.setViewportSize(size);
      const seen = [];
      for (const step of steps) {
        showState(fixture.session, step.state);
        await eventually(() => page.locator('#title').textContent(), (title) => title === step.title);
        await eventually(() => page.evaluate(() => document.body.classList.contains('recording')), (on) => on === (step.state.remote.state === 'recording'));
        seen.push((await boxes(page, ['#stop', '#close', '#details']).then((list) => list.map((box) => box.top))).join());
      }
      assert.deepEqual(seen, Array(steps.length).fill(seen[0]), `${size.width}x${size.height}: tops of STOP, CLOSE and the details`);
    }
  });

  it('a USB command whose answer gave the stick the take panel hands it back with the next poll', async () => {
    const { page } = fixture.session;
    await page.setViewportSize(sizes[1]);
    const ready = { ...connected, remote: { ...remoteBase, state: 'ready' }, usb: { ...usbIdle, mode: 'both' } };
    showState(fixture.session, ready);
    await drawn(page, cases[1]);
    // As the pane draws a command's answer: the stick has started its own take.
    const stick = cases.find((c) => c.name === 'both targets with the stick recording alone');
    const label = await page.evaluate((state) => {
      window.renderUsb(state);
      return document.querySelector('#state').textContent;
    }, stick.state);
    assert.equal(label, 'REC');
    // The polls still bring REAPER's state, unchanged since it was drawn.
    await drawn(page, cases[1]);
    assert.equal(await page.locator('#title').textContent(), 'Nog geen nummer');
  });

  it('the locked record target looks unavailable and says why, and moves nothing', async () => {
    const { page } = fixture.session;
    const look = () =>
      page.evaluate(() => {
        const choice = document.querySelector('#recordMode');
        const style = getComputedStyle(choice);
        const follow = document.querySelector('#follow').getBoundingClientRect().top;
        const why = document.querySelector('#recordModeWhy').getBoundingClientRect();
        return { disabled: choice.disabled, edge: style.borderTopStyle, colour: style.color, follow, why: why.width > 0 && why.height > 0 };
      });
    const disabledButton = await page.evaluate(() => {
      const button = document.createElement('button');
      button.disabled = true;
      document.body.append(button);
      const colour = getComputedStyle(button).color;
      button.remove();
      return colour;
    });
    for (const size of sizes) {
      await page.setViewportSize(size);
      showState(fixture.session, { ...cases[0].state, enabled: false });
      await eventually(look, (seen) => !seen.disabled);
      const free = await look();
      showState(fixture.session, { ...cases[0].state, enabled: true });
      await eventually(() => page.locator('#recordModeWhy').textContent(), (text) => text === 'Zet eerst het volgen uit');
      const locked = await look();
      assert.deepEqual(
        { ...locked, follow: locked.follow - free.follow },
        { disabled: true, edge: 'dashed', colour: disabledButton, follow: 0, why: true },
        `${size.width}x${size.height}`,
      );
      assert.notEqual(free.colour, locked.colour);
      assert.deepEqual(await contrastFaults(page), []);
    }
  });

  it('the settings sections read as well as the rest, each opened', async () => {
    const { page } = fixture.session;
    await page.setViewportSize(sizes[1]);
    showState(fixture.session, cases[0].state);
    await eventually(() => page.locator('#appUpdatesPanel').count(), (count) => count === 1);
    for (const opened of [['#config', '#supportPanel'], ['#config', '#appUpdatesPanel'], ['#usbConfig']]) {
      await page.evaluate((ids) => {
        for (const id of ids) document.querySelector(id).open = true;
      }, opened);
      await eventually(() => page.evaluate((ids) => ids.every((id) => document.querySelector(id).open), opened), (all) => all);
      assert.deepEqual(await contrastFaults(page), [], opened.join(' '));
      assert.deepEqual(await brokenWords(page), [], opened.join(' '));
    }
  });

  it('pictures at the desktop size, for a person to look at', async () => {
    const { page } = fixture.session;
    await page.setViewportSize({ width: 1280, height: 800 });
    for (const c of cases) {
      showState(fixture.session, c.state);
      await eventually(() => page.locator('#state').textContent(), (label) => label === c.label);
      await page.screenshot({ path: artifactPath(`stage-${c.name.replaceAll(' ', '-')}-1280x800.png`) });
    }
  });
});
