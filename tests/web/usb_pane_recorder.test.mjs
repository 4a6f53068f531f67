// The USB pane where it meets the recorder page, against the real recorder
// with its USB worker and the fake console: the record target kept across a
// reload, the recorder panel turned over to the stick in USB-only mode, a
// folder of 512 recordings, and pictures of the pane in two window sizes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { artifactPath, eventually, pollsTaken, textOf, waitForText } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const settled = (state) => state.usb && state.usb.connected === true && state.usb.busy === false;
const waitForWorker = (server, test, what) =>
  eventually(() => server.state(), (state) => settled(state) && test(state.usb), { what });

const hidden = (page, id) => page.locator(`#${id}`).evaluate((node) => node.hidden);
const waitForHidden = (page, ids, wanted) =>
  eventually(
    () => Promise.all(ids.map((id) => hidden(page, id))),
    (seen) => seen.every((value) => value === wanted),
    { what: `${ids.join(', ')} hidden: ${wanted}` },
  );
const recordingLook = (page) => page.evaluate(() => document.body.classList.contains('recording'));

const recordings = Array.from({ length: 512 }, (_, i) => `Take_${String(i + 1).padStart(3, '0')}.wav`);

describe('the USB pane on the recorder page', () => {
  const fixture = usePage({
    serverOptions: { usb: true },
    prepareServer: (server) => waitForWorker(server, () => true, 'the USB worker connected to the fake console'),
  });

  it('shows the record target chosen, also after a reload', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await eventually(() => page.inputValue('#recordMode'), (value) => value === 'reaper');
    await page.selectOption('#recordMode', 'both');
    await waitForWorker(server, (usb) => usb.mode === 'both', 'the target saved');
    assert.deepEqual(await server.bodiesSent('usb_mode'), [{ mode: 'both' }]);
    await page.reload();
    await eventually(() => page.inputValue('#recordMode'), (value) => value === 'both', { what: 'the target after a reload' });
    assert.equal(await hidden(page, 'usbRecord'), false);
  });

  it('turns the recorder panel over to the stick in USB-only mode, and back', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    const evening = ['config', 'prepare', 'close'];
    await waitForText(page, '#state', 'NIET KLAARGEZET');
    // REAPER's own error and notice do not belong to a USB-only evening.
    await server.reaper.setFields({ state: 'ready', project_selected: true, last_error: 'Reaper meldt een fout', focus_notice: 'Reaper-venster' });
    await waitForText(page, '#error', 'Reaper meldt een fout');
    await waitForText(page, '#notice', 'Reaper-venster');

    await page.selectOption('#recordMode', 'usb');
    await waitForHidden(page, [...evening, 'startReaper'], true);
    await waitForText(page, '#state', 'GESTOPT');
    await waitForText(page, '#details', 'Main L/R · USB-stereo · terugluisteren via Aux 7/8');
    await waitForText(page, '#error', '');
    await waitForText(page, '#notice', '');
    assert.equal(await page.locator('#stop').isDisabled(), true);

    await page.click('#usbRecord');
    await waitForText(page, '#state', 'REC');
    await waitForText(page, '#title', 'USB-opname');
    assert.equal(await recordingLook(page), true);
    assert.equal(await page.locator('#stop').isDisabled(), false);
    await waitForText(page, '#usbStatus', 'REC · USB-opname');

    await page.click('#usbStop');
    await waitForText(page, '#state', 'GESTOPT');
    assert.equal(await recordingLook(page), false);

    await page.selectOption('#recordMode', 'reaper');
    await waitForHidden(page, evening, false);
    await waitForText(page, '#state', 'KLAAR');
    await waitForText(page, '#details', 'X-USB nog niet klaar');
    await waitForText(page, '#error', 'Reaper meldt een fout');
  });

  it('says when the stick alone stopped following in Reaper + USB, and one press re-arms it for the next song', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await page.selectOption('#recordMode', 'both');
    await waitForWorker(server, (usb) => usb.mode === 'both', 'both targets');
    await page.click('#follow');
    await waitForWorker(server, (usb) => usb.following === true, 'the stick following');
    await waitForHidden(page, ['usbFollowOff', 'usbFollowAgain'], true);

    // A take that cannot start (no stick) switches the stick's following off; REAPER's stays on.
    await server.mixer.setInt('/-stat/usbmounted', 0);
    await waitForWorker(server, (usb) => usb.mounted === false, 'the stick out');
    await server.announce('Een', 1);
    await server.announce('Twee', 2);
    await waitForWorker(server, (usb) => usb.following === false && usb.error !== '', 'the take refused');
    assert.equal((await server.state()).enabled, true);
    await waitForHidden(page, ['usbFollowOff', 'usbFollowAgain'], false);
    assert.equal(await page.locator('#follow').isChecked(), true);

    await server.mixer.setInt('/-stat/usbmounted', 1);
    await waitForWorker(server, (usb) => usb.mounted === true, 'the stick back');
    await eventually(() => page.locator('#usbFollowAgain').isEnabled(), (on) => on, { what: 'the re-arm button' });
    await page.click('#usbFollowAgain');
    await waitForWorker(server, (usb) => usb.following === true && usb.error === '', 'the stick following again');
    assert.deepEqual((await server.bodiesSent('enable')).at(-1), { enabled: true });
    await waitForHidden(page, ['usbFollowOff', 'usbFollowAgain'], true);

    await server.announce('Twee', 2);
    await server.announce('Drie', 3);
    await waitForText(page, '#usbStatus', 'REC · Drie');
    await page.click('#usbStop');
    await waitForWorker(server, (usb) => usb.owned === false, 'the take stopped');
  });

  it('keeps the line through a gap that leaves a take to restore; after HERSTEL one press brings the next song to the stick', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    const followOff = 'USB volgt de nummerkeuzes niet meer; alleen Reaper neemt nieuwe nummers op.';
    await page.selectOption('#recordMode', 'both');
    await waitForWorker(server, (usb) => usb.mode === 'both', 'both targets');
    await page.click('#follow');
    await waitForWorker(server, (usb) => usb.following === true, 'the stick following');
    await server.announce('Een', 1);
    await server.announce('Twee', 2);
    await waitForText(page, '#usbStatus', 'REC · Twee');

    // The stick pulled mid-take: the console stops and the worker loses it.
    await server.mixer.setInt('/-stat/usbmounted', 0);
    await server.mixer.setInt('/-stat/tape/state', 0);
    await eventually(() => server.state(), (state) => state.usb.connected === false, { what: 'the console lost' });
    await waitForText(page, '#usbFollowOff', `${followOff} Wacht tot de X32 verbonden is.`);
    assert.equal(await page.locator('#usbFollowAgain').isDisabled(), true);
    // Switched on all the same while the console is away (the main switch does it too).
    const pressed = await server.invoke('api', { path: 'enable', body: { enabled: true } });
    assert.equal(pressed.ok, true, JSON.stringify(pressed));
    assert.equal(pressed.value.usb.following, false);

    await server.mixer.setInt('/-stat/usbmounted', 1);
    await waitForWorker(server, (usb) => usb.recovery === true, 'the console back with the take to restore');
    const back = await server.state();
    assert.equal(back.enabled, true);
    assert.equal(back.usb.following, false);
    await waitForText(page, '#usbFollowOff', `${followOff} Kies eerst Herstel USB-instellingen.`);
    assert.equal(await hidden(page, 'usbFollowOff'), false);
    assert.equal(await page.locator('#usbFollowAgain').isDisabled(), true);

    await page.click('#usbRecover');
    await waitForWorker(server, (usb) => usb.recovery === false, 'the settings restored');
    await waitForText(page, '#usbFollowOff', followOff);
    assert.equal(await hidden(page, 'usbFollowOff'), false);
    await eventually(() => page.locator('#usbFollowAgain').isEnabled(), (on) => on, { what: 'the re-arm button' });
    await page.click('#usbFollowAgain');
    await waitForWorker(server, (usb) => usb.following === true, 'the stick following again');
    await waitForHidden(page, ['usbFollowOff', 'usbFollowAgain'], true);

    // The first title after the pause only sets where the show stands.
    await server.announce('Drie', 3);
    await server.announce('Vier', 4);
    await waitForText(page, '#usbStatus', 'REC · Vier');
    await page.click('#usbStop');
    await waitForWorker(server, (usb) => usb.owned === false, 'the take stopped');
  });

  it('lists a folder of 512 recordings and keeps the choice across polls', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await server.mixer.setFolder('', recordings);
    await page.click('#usbFiles');
    const options = page.locator('#usbFile option');
    await eventually(() => options.count(), (count) => count === 512, { what: '512 options' });
    assert.equal(await options.nth(0).textContent(), 'Take_001.wav');
    assert.equal(await options.nth(511).getAttribute('value'), '512');

    await page.selectOption('#usbFile', '300');
    await page.locator('#usbFile option[value="300"]').evaluate((node) => {
      node.dataset.kept = 'yes';
    });
    await pollsTaken(page, 4);
    assert.equal(await page.inputValue('#usbFile'), '300');
    assert.equal(await page.locator('#usbFile option[value="300"]').getAttribute('data-kept'), 'yes');

    await page.click('#usbPlay');
    await waitForWorker(server, (usb) => usb.owned === true && usb.listening === true, 'the chosen recording playing');
    assert.deepEqual(await server.bodiesSent('usb_play'), [{ index: 300, name: 'Take_300.wav' }]);
    await waitForText(page, '#usbStatus', 'LUISTEREN · /Take_300.wav');
    assert.match(await textOf(page, '#usbNotice'), /^USB naar alle vijf IEM-mixen/);
    await page.click('#usbStop');
    await waitForWorker(server, (usb) => usb.owned === false, 'the playback stopped');
    // the playback's notice goes with it
    await waitForText(page, '#usbNotice', '');
  });

  it('draws the pane whole at 440×760 and at 320×600', async () => {
    const { page } = fixture.session;
    const { server } = fixture;
    await page.selectOption('#recordMode', 'both');
    await waitForWorker(server, (usb) => usb.mode === 'both', 'the target saved');
    await page.click('#usbFiles');
    await eventually(() => page.locator('#usbFile option').count(), (count) => count === 2, { what: 'the folder listed' });
    await page.click('#usbConfig summary');
    for (const [width, height] of [
      [440, 760],
      [320, 600],
    ]) {
      await page.setViewportSize({ width, height });
      await page.locator('#usbPane').scrollIntoViewIfNeeded();
      // Nothing runs out of the window sideways.
      assert.ok((await page.evaluate(() => document.documentElement.scrollWidth)) <= width);
      await page.locator('#usbPane').screenshot({ path: artifactPath(`usb-pane-${width}x${height}.png`) });
      await page.screenshot({ path: artifactPath(`usb-page-${width}x${height}.png`), fullPage: true });
    }
  });
});
