// One open collapsible section per scope: the page's two settings sections
// share the page; panels that later scripts put into "Mac en verbinding"
// share that section.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { eventually } from './support/page_harness.mjs';
import { usePage } from './support/page_suite.mjs';

const openSections = (page) =>
  page.evaluate(() => Array.from(document.querySelectorAll('details[open]'), (section) => section.id));

// Two panels in "Mac en verbinding", the way the update and support scripts add theirs.
const addPanels = (page) =>
  page.evaluate(() => {
    for (const id of ['panelA', 'panelB']) {
      const panel = document.createElement('details');
      panel.id = id;
      const summary = document.createElement('summary');
      summary.textContent = id;
      panel.append(summary);
      document.getElementById('config').append(panel);
    }
  });

describe('the details accordion', () => {
  const fixture = usePage({ serverFor: 'suite', pageFor: 'test' });

  const cases = [
    {
      name: 'opening the X32 section closes the Mac section',
      steps: async (page) => {
        await page.click('#config > summary');
        await page.click('#usbConfig > summary');
      },
      open: ['usbConfig'],
    },
    {
      name: 'the gear opens the Mac section and closes the other one',
      steps: async (page) => {
        await page.click('#usbConfig > summary');
        await page.click('#settings');
      },
      open: ['config'],
    },
    {
      name: 'the gear closes the open Mac section',
      steps: async (page) => {
        await page.click('#settings');
        await page.click('#settings');
      },
      open: [],
    },
    {
      name: 'panels inside the Mac section have their own scope',
      steps: async (page) => {
        await addPanels(page);
        await page.click('#config > summary');
        await page.click('#panelA > summary');
        await page.click('#panelB > summary');
      },
      open: ['config', 'panelB'],
    },
    {
      name: 'of sections opened together by a script, the last one wins',
      steps: async (page) => {
        await page.evaluate(() => {
          document.getElementById('config').open = true;
          document.getElementById('usbConfig').open = true;
        });
      },
      open: ['usbConfig'],
    },
    {
      name: 'a section in a dialog does not close the page sections',
      steps: async (page) => {
        await page.click('#config > summary');
        await page.evaluate(() => {
          const dialog = document.getElementById('confirm');
          const section = document.createElement('details');
          section.id = 'inDialog';
          dialog.append(section);
          section.open = true;
        });
      },
      open: ['config', 'inDialog'],
    },
  ];

  for (const { name, steps, open } of cases) {
    it(name, async () => {
      await steps(fixture.session.page);
      await eventually(
        () => openSections(fixture.session.page),
        (ids) => JSON.stringify(ids) === JSON.stringify(open),
        { what: 'open sections' },
      );
    });
  }

  it('keeps only the first of several sections that the page opens at load', async () => {
    await fixture.session.context.route('**/index.html', async (route) => {
      const response = await route.fetch();
      const html = (await response.text())
        .replace('<details id="config" class="settings-section">', '<details id="config" class="settings-section" open>')
        .replace('<details id="usbConfig" class="settings-section">', '<details id="usbConfig" class="settings-section" open>');
      await route.fulfill({ response, body: html });
    });
    await fixture.session.page.reload();
    assert.deepEqual(await openSections(fixture.session.page), ['config']);
  });

  it('scrolls the Mac section into view when the gear opens it', async () => {
    const { page } = fixture.session;
    await page.setViewportSize({ width: 440, height: 420 });
    await page.click('#settings');
    await eventually(
      () => page.locator('#findMac').evaluate((button) => {
        const box = button.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      }),
      (visible) => visible === true,
      { what: 'the section scrolled into view' },
    );
  });
});
