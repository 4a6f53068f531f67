// An evening of the band on its virtual network, end to end, and the same
// evening with the network's faults: the real recorder core behind the real
// page in Chromium on the PC, the fake REAPER, launcher and announcement on
// the Mac, two consoles on hosts of their own, the song-list app's titles
// and the mixing app's sample requests from the PC. Run by
// run_on_band_network.sh; each scenario is its own CTest test, on a network
// made for it.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { eventually, launchBrowser, textOf, waitForText } from '../web/support/page_harness.mjs';
import { Evening, assertReaperCommandsOnce, songNotRecorded, songs } from './band_evening.mjs';
import {
  consoleAddress,
  consoleMessages,
  control,
  fohAddress,
  onBandNetwork,
  reaperCommands,
  readJson,
} from './band_network.mjs';

// Every text the page's state label takes from now on, kept in the page.
const recordLabels = (page) =>
  page.evaluate(() => {
    const label = document.getElementById('state');
    window.labelsShown = [];
    new MutationObserver(() => window.labelsShown.push(label.textContent)).observe(label, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
const recordedLabels = (page) => page.evaluate(() => window.labelsShown);

// Each scenario needs a network of its own: VELTAR_BAND_SCENARIO names the one to run.
let scenarioFound = false;
function scenario(name, body, serverOptions) {
  if (process.env.VELTAR_BAND_SCENARIO !== name) return;
  scenarioFound = true;
  describe(name, { skip: !onBandNetwork && 'run by tests/hosts/run_on_band_network.sh' }, () => {
    let browser;
    const evening = new Evening();
    before(async () => {
      browser = await launchBrowser();
      await evening.begin(browser, serverOptions);
    });
    after(async () => {
      await evening.end();
      await browser?.close();
    });
    it(name, () => body(evening));
  });
}

// The whole evening; midTake(evening, title) runs while the third song records.
async function wholeEvening(evening, midTake = async () => {}) {
  await evening.findMacAndStartReaper();
  await evening.prepare();
  for (const [index, title] of songs.entries()) {
    await evening.song(title, index + 1);
    if (index === 2) await midTake(evening, title);
  }
  // The stick plays only once it no longer records.
  await evening.stop();
  await evening.samplesToTheInEars();
  await evening.close();
  await evening.assertLeftInOrder();
}

scenario('an evening', (evening) => wholeEvening(evening));

scenario('the console gone for 1.1 s mid-take', (evening) =>
  wholeEvening(evening, async ({ page }, title) => {
    const file = (await evening.usb()).file;
    control('outage', 'band-x32', '1100');
    // Once the console hears the PC again (two polls, or a reconnection), the
    // program has dealt with the outage: the take goes on in the same file,
    // and the page says so. The next song comes after that.
    const heard = consoleMessages('band-x32').length;
    await eventually(() => consoleMessages('band-x32').length, (count) => count >= heard + 10, {
      what: 'the console hearing the PC again',
    });
    await evening.waitForUsb((usb) => usb.connected && usb.owned && !usb.reconnecting, 'the console back');
    await waitForText(page, '#usbStatus', `REC · ${title}`);
    await waitForText(page, '#state', 'REC');
    assert.equal((await evening.usb()).file, file);
    assert.equal(await textOf(page, '#usbError'), '');
  }),
);

// A console write is sent once and never repeated: on a lossy link a lost one
// shows on the page, and the band asks for the console's settings back and
// switches following on again. REAPER, on a sound link, takes every song.
scenario('5 % loss and 20 ms delay to the console', async (evening) => {
  const { page } = evening;
  const settled = (usb) => usb.connected && !usb.busy && !usb.searching;
  const recover = async () => {
    for (let attempt = 1; (await evening.usb()).recovery; ++attempt) {
      assert.ok(attempt <= 10, 'the console settings back within ten tries');
      // The page offers the console's settings back.
      await eventually(() => page.locator('#usbRecover').isEnabled(), (on) => on, { what: 'the recover button' });
      await page.click('#usbRecover');
      await evening.waitForUsb((usb) => settled(usb), 'the recovery done');
    }
  };
  // As the page's error asks: following switched on again, off first where the switch still shows on.
  const followAgain = async () => {
    await recover();
    if (await page.locator('#follow').isChecked()) {
      await page.click('#follow');
      await eventually(() => page.locator('#follow').isChecked(), (on) => !on, { what: 'following off' });
    }
    await evening.followOn();
    // The stick follows again and its error, answered, is gone before the next song.
    await evening.waitForUsb((usb) => usb.following && usb.error === '', 'the stick following again');
  };

  await evening.findMacAndStartReaper();
  await evening.prepare();
  const shownRecording = [];
  let failed = false;
  for (const [index, title] of songs.entries()) {
    if (failed) await followAgain();
    await evening.songList.next(title, index + 1);
    await waitForText(page, '#title', title);
    await waitForText(page, '#state', 'REC');
    // The stick takes the song too (it records, with no error), or the page
    // says why not: a start whose RECORD was lost stays owned with the title
    // while the tape stands still, and says so.
    const records = (u) => u.owned && u.title === title && u.state === 4;
    const took = (u) => records(u) && u.error === '';
    const usb = await evening.waitForUsb(
      (u) => settled(u) && (took(u) || u.error !== ''),
      `the stick taking ${title} or saying why not`,
    );
    // A file name the console confirmed too late is an error while the stick
    // records; the take can still be saved once the name shows.
    if (records(usb)) shownRecording.push(title);
    if (took(usb)) {
      await waitForText(page, '#usbStatus', `REC · ${title}`);
    }
    if (usb.error !== '') {
      await eventually(() => textOf(page, '#usbError'), (text) => text.includes(usb.error), { what: 'the error shown' });
    }
    failed = usb.error !== '';
  }
  await page.click('#stop');
  await waitForText(page, '#state', 'KLAAR');
  await evening.waitForUsb((usb) => settled(usb) && !usb.owned, 'the stick stopped');
  await recover();
  await evening.close();

  evening.assertConsoleRestored();
  const saved = readJson(path.join(evening.data, 'usb.json')).takes.map((take) => take.title);
  assert.deepEqual(saved.filter((title) => !shownRecording.includes(title)), [], 'only takes the page showed recording');
  assertReaperCommandsOnce(songs);
});

// REAPER takes the first command and never acknowledges it: the page says so,
// nothing is sent to REAPER again and no take starts there on its own, while
// the stick still takes every song.
scenario(
  'REAPER never acknowledging',
  async (evening) => {
    const { page } = evening;
    await evening.findMacAndStartReaper();
    await evening.waitForUsb((usb) => usb.connected && !usb.busy && usb.mode === 'both', 'the band console connected');
    await page.click('#prepare');
    await waitForText(page, '#state', 'OPDRACHT ONBEVESTIGD');
    await waitForText(page, '#error', 'Geen opdrachtbevestiging; niet opnieuw verstuurd. Controleer Reaper');
    await evening.followOn();
    for (const [index, title] of songs.entries()) {
      await evening.songList.next(title, index + 1);
      await waitForText(page, '#usbStatus', `REC · ${title}`);
      await waitForText(page, '#title', title);
      await waitForText(page, '#error', songNotRecorded);
      assert.equal(await textOf(page, '#state'), 'OPDRACHT ONBEVESTIGD');
    }
    // The stop still reaches the stick, and REAPER once more: the page waits
    // for its acknowledgement and then says again that none came. The page
    // keeps what its label said, so the wait is seen however short it was.
    await recordLabels(page);
    await page.click('#stop');
    await evening.waitForUsb((usb) => !usb.owned && !usb.busy, 'the stick stopped');
    await waitForText(page, '#usbStatus', `GESTOPT · ${songs.at(-1)}`);
    await eventually(
      () => recordedLabels(page),
      (labels) => {
        const waiting = labels.indexOf('BEVESTIGING AFWACHTEN');
        return waiting >= 0 && labels.indexOf('OPDRACHT ONBEVESTIGD', waiting) > waiting;
      },
      { what: 'the stop awaited, then unacknowledged' },
    );
    const commands = reaperCommands();
    assert.deepEqual(
      commands.map((command) => command.action),
      ['prepare_night', 'song_stop'],
    );
    assert.equal(new Set(commands.map((c) => c.seq)).size, commands.length, 'each command once');
    evening.assertConsoleRestored();
    assert.deepEqual(readJson(path.join(evening.data, 'usb.json')).takes.map((take) => take.title), songs);
  },
  { ackTimeoutMs: 3000 },
);

// The Mac takes another address mid-take: the page loses REAPER, the band
// searches for the Mac, finds it at its new address and follows the songs again.
scenario('the Mac changing address', (evening) =>
  wholeEvening(evening, async ({ page }, title) => {
    control('mac-moves', '10.77.2.12');
    await eventually(() => textOf(page, '#state'), (label) => label !== 'REC', { what: 'REAPER lost' });
    await waitForText(page, '#usbStatus', `REC · ${title}`);
    if (!(await page.locator('#findMac').isVisible())) await page.click('#settings');
    await eventually(() => page.locator('#findMac').isEnabled(), (on) => on, { what: 'the search button' });
    await page.click('#findMac');
    await waitForText(page, '#macIdentity', 'Bekende Mac: studio-mac · 10.77.2.12');
    await waitForText(page, '#state', 'REC');
    // Another address of the Mac ends following; the band switches it on again.
    assert.equal(await page.locator('#follow').isChecked(), false);
    await evening.followOn();
  }),
);

// After the evening the band listens back to the last song through their
// in-ears, and the console drops off the network for 6 s. When it answers
// again it still plays into the in-ear mixes: the playback is the program's
// again, with its notice, so STOP ends it and the console's settings come back.
scenario('the console gone for 6 s during a playback', async (evening) => {
  const { page } = evening;
  await evening.findMacAndStartReaper();
  await evening.prepare();
  for (const [index, title] of songs.entries()) await evening.song(title, index + 1);
  await evening.stop();
  await page.click('#usbLast');
  await evening.waitForUsb((usb) => usb.owned && usb.listening && usb.state === 2 && !usb.busy, 'the playback');
  control('outage', 'band-x32', '6000');
  await evening.waitForUsb((usb) => !usb.connected, 'the console gone');
  // Reconnection attempts back off while the console is silent.
  await eventually(
    () => evening.usb(),
    (usb) => usb.connected && !usb.reconnecting && !usb.busy,
    { what: 'the console back' },
  );
  const usb = await evening.usb();
  assert.ok(usb.owned && usb.listening && usb.state === 2 && !usb.recovery, JSON.stringify(usb));
  await eventually(
    () => textOf(page, '#usbStatus'),
    (text) => text.startsWith(`LUISTEREN · ${songs.at(-1)}`),
    { what: 'the playback on the page' },
  );
  await waitForText(
    page,
    '#usbNotice',
    'USB naar alle vijf IEM-mixen via Aux 7/8 · startniveau \u221220 dB. Jullie eigen mastervolumes blijven gelijk.',
  );
  await eventually(() => page.locator('#usbStop').isEnabled(), (on) => on, { what: 'the stop button' });
  await page.click('#usbStop');
  await evening.waitForUsb((u) => !u.owned && !u.recovery && !u.busy && u.state === 0, 'the playback stopped');
  await waitForText(page, '#usbNotice', '');
  assert.equal(await textOf(page, '#usbError'), '');
  evening.assertConsoleRestored();
  await evening.close();
  await evening.assertLeftInOrder();
});

// Both consoles carry the name the band's console had, and the front-of-house
// one answers the broadcast first: the page asks which one; the band first
// takes the wrong one, which is refused without a single write, then its own.
scenario('the front-of-house console answering the broadcast first', async (evening) => {
  const { page } = evening;
  const label = (host) => `X32 · Band-X32 · ${host} · firmware 4.06`;
  await evening.waitForUsb((usb) => usb.choice_required && !usb.busy, 'the choice asked for');
  const several = 'Meerdere mixers gevonden. Kies je X32 onder Instellingen → X32 en USB';
  await waitForText(page, '#usbError', several);
  await page.click('#usbConfig summary');
  const buttons = page.locator('#usbDevices button');
  // The console's 10 ms delay lets the front-of-house one answer first as a
  // rule; on a busy machine the two answers can still cross, so the list is
  // checked as a set and each is pressed by its own label.
  assert.deepEqual((await buttons.allTextContents()).sort(), [label(consoleAddress), label(fohAddress)].sort());
  const button = (host) => buttons.filter({ hasText: label(host) });
  await button(fohAddress).click();
  // The refusal, above the choice that still stands.
  const refused = 'FOH-mixer / AES50-ingangen: geen bediening, USB-opdrachten of scèneherstel. Gebruik de X32 Rack op het podium.';
  await waitForText(page, '#usbError', `${refused}\n${several}`);
  assert.equal((await evening.usb()).connected, false);
  await button(consoleAddress).click();
  await evening.waitForUsb((usb) => usb.connected && usb.host === consoleAddress && !usb.busy, 'the band console');
  await page.click('#usbConfig summary');
  await wholeEvening(evening);
});

// The program ends at once while the stick records the third song, and starts
// again while the console still records it: the take is the program's again,
// with its title and notice; the band stops it on the page, which saves it
// and gives the console's settings back, and the evening goes on.
scenario('the program killed mid-take and restarted', async (evening) => {
  await evening.findMacAndStartReaper();
  await evening.prepare();
  for (const [index, title] of songs.slice(0, 3).entries()) await evening.song(title, index + 1);
  const file = (await evening.usb()).file;
  await evening.restart();
  const { page } = evening;
  await waitForText(page, '#usbStatus', `REC · ${songs[2]}`);
  await waitForText(page, '#usbNotice', 'USB neemt Main L/R op. Reaper-multitrack is een afzonderlijke opname.');
  assert.equal((await evening.usb()).file, file);
  assert.equal(await page.locator('#usbRecover').isVisible(), false);
  await eventually(() => page.locator('#usbStop').isEnabled(), (on) => on, { what: 'the stop button' });
  await page.click('#usbStop');
  await evening.waitForUsb((usb) => !usb.owned && !usb.recovery && !usb.busy, 'the take stopped, the settings back');
  await waitForText(page, '#usbNotice', '');
  assert.equal(await textOf(page, '#usbError'), '');
  evening.assertConsoleRestored();

  await evening.followOn();
  for (const [index, title] of songs.entries()) if (index >= 3) await evening.song(title, index + 1);
  await evening.stop();
  await evening.close();
  // The cut-off take joined the history once, with its title, at its stop;
  // every REAPER command went once.
  evening.assertConsoleRestored();
  assert.deepEqual(readJson(path.join(evening.data, 'usb.json')).takes.map((take) => take.title), songs);
  // Across the restart, a command is told apart by its client and number.
  assertReaperCommandsOnce(songs, (c) => `${c.client} ${c.seq}`);
});

it('runs the scenario it was asked for', { skip: !onBandNetwork && 'run by tests/hosts/run_on_band_network.sh' }, () => {
  assert.ok(scenarioFound, `no scenario ${JSON.stringify(process.env.VELTAR_BAND_SCENARIO)}`);
});
