// tallo-dashboard in a real browser: Debian's chromium driven by playwright-core, against three
// tallo-headless accounts playing one bundled world (tallo-sim). The overview lists the three with their
// states and figures; an account's log grows on screen; the chart is drawn; the picture-code account's
// picture shows, and the code typed into the page signs it in and play resumes; hostile nicknames stay
// text; a browser not signed in that opens an account's page (a message's link) is led back to it by the login; requests without the token, from another origin or with a wrong CSRF token are refused; nothing
// any page or answer carries matches a password, cookie or digest of the accounts. Ends with a
// screenshot in /tmp/shots/.
//
//   node dashboard_browser_test.mjs   (TALLO_SIM, TALLO_HEADLESS, TALLO_DASHBOARD, SCENARIO in the environment;
//                                      LATENCY_MS for a slow world, TALLO_SHOTS for another screenshot folder)
import { chromium, request as httpRequest } from 'playwright-core';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const WaitMs = 90000; // the longest any one thing may take before the test fails naming it
const need = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const sim = need('TALLO_SIM');
const headless = need('TALLO_HEADLESS');
const dashboardProgram = need('TALLO_DASHBOARD');
const scenario = need('SCENARIO');
const shots = process.env.TALLO_SHOTS || '/tmp/shots';

const accounts = JSON.parse(readFileSync(scenario, 'utf8')).accounts;
const nicknames = Object.fromEntries(
  JSON.parse(readFileSync(scenario, 'utf8')).users.map((u) => [u.uid, u.nickname]),
);
const codeAccount = accounts.find((a) => a.pictureCode).uin;

const work = mkdtempSync(join(tmpdir(), 'tallo-browser-'));
const data = join(work, 'data');
const children = [];
let failures = 0;

const began = Date.now();
function check(ok, what) {
  const at = `${((Date.now() - began) / 1000).toFixed(1)}s`;
  if (ok) {
    console.log(`ok   ${what} (${at})`);
  } else {
    ++failures;
    console.log(`FAIL ${what}`);
  }
}

// A child process whose output lines are kept and can be waited for.
function start(program, args, env = {}) {
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  const proc = { child, lines: [], waiters: [] };
  const feed = (chunk) => {
    for (const line of chunk.toString('utf8').split('\n')) {
      if (!line) continue;
      proc.lines.push(line);
      for (const w of [...proc.waiters]) w(line);
    }
  };
  child.stdout.on('data', feed);
  child.stderr.on('data', feed);
  children.push(proc);
  return proc;
}

function waitLine(proc, pattern, what) {
  const seen = proc.lines.map((l) => l.match(pattern)).find(Boolean);
  if (seen) return Promise.resolve(seen);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}: ${proc.lines.slice(-5).join(' | ')}`)), WaitMs);
    const waiter = (line) => {
      const m = line.match(pattern);
      if (!m) return;
      clearTimeout(timer);
      proc.waiters.splice(proc.waiters.indexOf(waiter), 1);
      resolve(m);
    };
    proc.waiters.push(waiter);
  });
}

// Waits in the page for `fn` to hold; a time-out names what it waited for and what the dashboard said.
async function until(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: WaitMs });
  } catch (e) {
    const said = await page.evaluate(() => fetch('/api/overview').then((r) => r.text())).catch(() => '(no answer)');
    throw new Error(`timed out waiting for ${what}; the overview said: ${said.slice(0, 600)}`);
  }
}

async function stopAll() {
  for (const { child } of children.reverse()) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const late = setTimeout(() => child.kill('SIGKILL'), 10000);
    await ended;
    clearTimeout(late);
  }
}

async function main() {
  // LATENCY_MS: a slow network between the programs and the world (the dashboard itself is local).
  const latency = process.env.LATENCY_MS ? ['--latency-ms', process.env.LATENCY_MS] : [];
  const world = start(sim, ['--scenario', scenario, '--program', headless, '--hosts', join(work, 'hosts.xml'), ...latency]);
  const admin = (await waitLine(world, /^Admin:\s+(\S+)/, 'the world to start'))[1].replace(/\/$/, '');
  for (const a of accounts) {
    // Each account's own timings, short, as a user may set them: a pass takes seconds, not a minute.
    mkdirSync(join(data, 'tallo', a.uin), { recursive: true });
    writeFileSync(join(data, 'tallo', a.uin, 'tallo.xml'), '<?xml version="1.0" encoding="utf-8"?>\n<TimeSet>' +
      '<TimeAction>1</TimeAction><TimeScan>1</TimeScan><ScanNum>80</ScanNum><TimeSleep>300</TimeSleep>' +
      '<TimeNext>90</TimeNext></TimeSet>\n');
    start(headless, ['--hosts', join(work, 'hosts.xml'), '--data-dir', data, '--qq', a.uin], { TALLO_PASSWORD: a.password });
  }
  const dashboard = start(dashboardProgram, ['--data-dir', data, '--port', '0']);
  const link = (await waitLine(dashboard, /^tallo-dashboard: (\S+)/, 'the dashboard link'))[1];
  const base = new URL(link).origin;
  const token = new URL(link).searchParams.get('token');

  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Playwright starts it on a fresh profile of its own (it refuses a --user-data-dir here).
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run'],
  });
  const context = await browser.newContext({ viewport: { width: 412, height: 900 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  page.setDefaultTimeout(WaitMs);
  const bodies = []; // every answer the browser was given, for the secret check
  page.on('response', async (r) => {
    try {
      bodies.push({ url: r.url(), headers: JSON.stringify(r.headers()), body: await r.body() });
    } catch { /* a redirect has no body */ }
  });
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));

  // The overview: three cards, each with its state and today's figures, updated live.
  await page.goto(link);
  await until(page, 'the overview to list every account as running', (n) => {
    const cards = document.querySelectorAll('a.card');
    return cards.length === n && [...cards].every((c) => !c.querySelector('.state').textContent.startsWith('未运行'));
  }, accounts.length);
  // The nicknames come with the first answers of the game: each shows exactly as the game gave it (the
  // picture-code account's once it has signed in, below).
  for (const a of accounts.filter((x) => x.uin !== codeAccount)) {
    await until(page, `${a.uin}'s nickname as text`, ([qq, nick]) =>
      document.querySelector(`a.card[data-account="${qq}"] .nick`)?.textContent === nick, [a.uin, nicknames[a.uid]]);
  }
  check(true, 'the overview shows the nicknames as text');
  for (const a of accounts) {
    const card = page.locator(`a.card[data-account="${a.uin}"]`);
    check(/今日：金币 \d+ · 接待客人 \d+/.test(await card.locator('.today').textContent()), `the overview shows ${a.uin}'s figures`);
    check((await card.locator('.state').textContent()).length > 0, `the overview shows ${a.uin}'s state`);
  }
  check(await page.evaluate(() => window.__xss === undefined), 'no nickname ran as script');
  check((await page.locator('img[src="x"]').count()) === 0, 'no nickname became an element');

  // The picture-code account: its card says so, its page shows the picture.
  await until(page, `${codeAccount} to wait for a picture code`,
    (qq) => document.querySelector(`a.card[data-account="${qq}"] .needs`) !== null, codeAccount);
  // A phone not yet signed in opens a picture-code message's link (the account's page, never the token):
  // the login page says it returns there, and the start link, opened next, leads to the page asked for.
  const phone = await browser.newContext({ viewport: { width: 412, height: 900 } });
  const phonePage = await phone.newPage();
  phonePage.setDefaultTimeout(WaitMs);
  const messageLink = `${base}/account/${codeAccount}`;
  const asked = await phonePage.goto(messageLink);
  check(asked.status() === 401 && (await phonePage.textContent('main')).includes('登录后回到这一页'),
    `the message's link, not signed in, shows the login page that returns to it (${asked.status()})`);
  bodies.push({ url: asked.url(), headers: JSON.stringify(asked.headers()), body: await asked.body() });
  await phonePage.goto(link);
  check(new URL(phonePage.url()).pathname === `/account/${codeAccount}`,
    `the start link then opens the account's page (${phonePage.url()})`);
  await until(phonePage, 'the picture-code form on the phone', () => !document.getElementById('code').hidden);
  check(true, "the phone shows the account's picture-code form");
  await phonePage.goto(`${base}/login?token=${token}&next=${encodeURIComponent('https://evil.example/')}`);
  check(new URL(phonePage.url()).origin === base, `a login never returns to another site (${phonePage.url()})`);
  await phone.close();

  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: join(shots, 'dashboard.png'), fullPage: true });
  await page.click(`a.card[data-account="${codeAccount}"]`);
  await until(page, 'the picture-code form', () => !document.getElementById('code').hidden);
  await until(page, 'the picture to load',
    () => document.getElementById('picture').complete && document.getElementById('picture').naturalWidth > 0);
  check(true, 'the picture of the picture code shows');
  await until(page, 'the chart to be drawn', () => document.getElementById('chart').dataset.drawn === '30');
  check(true, 'the chart of the last 30 days is drawn');
  const linesBefore = (await page.textContent('#log')).split('\n').filter(Boolean).length;

  // The code as the picture says it (the world knows it), typed into the page.
  const code = (await (await fetch(`${admin}/code?uin=${codeAccount}`)).json()).code;
  check(typeof code === 'string' && code.length >= 4, 'the world names the picture code');
  await page.fill('#code-input', code);
  await page.click('#code-form button');
  await until(page, 'the page to say play resumed',
    () => document.getElementById('resumed').textContent.startsWith('已恢复运行'));
  check(true, 'the page says play resumed after the code');
  const codeNick = nicknames[accounts.find((a) => a.uin === codeAccount).uid];
  await until(page, 'the signed-in account\'s nickname', (nick) => document.getElementById('nick').textContent === nick, codeNick);
  check(true, 'the account page shows the nickname once signed in');
  await until(page, "the chart to show today's coins after the pass",
    () => Number(document.getElementById('chart').dataset.lastCoins) > 0);
  check(true, "the chart shows today's coins from the ledger");
  await until(page, 'the log to grow on screen',
    (n) => document.getElementById('log').textContent.split('\n').filter(Boolean).length > n, linesBefore);
  check(true, 'the log grew on screen');
  await page.screenshot({ path: join(shots, 'dashboard-account.png'), fullPage: true });

  // Refusals: no token, another origin, a wrong CSRF token.
  const csrf = await page.getAttribute('meta[name="csrf-token"]', 'content');
  const stranger = await httpRequest.newContext();
  const noToken = await stranger.get(`${base}/api/overview`);
  check(noToken.status() === 401, `a request without the token is refused (${noToken.status()})`);
  const wrongToken = await stranger.get(`${base}/login?token=${token.slice(0, -2)}xx`);
  check(wrongToken.status() === 403, `a wrong token is refused (${wrongToken.status()})`);
  for (const r of [noToken, wrongToken]) {
    bodies.push({ url: r.url(), headers: JSON.stringify(r.headers()), body: await r.body() });
  }
  await stranger.dispose();
  const post = (headers) => context.request.post(`${base}/account/${codeAccount}/code`, {
    headers: { 'Content-Type': 'application/json', ...headers }, data: JSON.stringify({ code: 'ABCD' }),
  });
  const foreign = await post({ Origin: 'http://evil.example', 'X-CSRF-Token': csrf });
  check(foreign.status() === 403, `a change from another origin is refused (${foreign.status()})`);
  const badCsrf = await post({ Origin: base, 'X-CSRF-Token': csrf.slice(1) + 'x' });
  check(badCsrf.status() === 403, `a change with a wrong CSRF token is refused (${badCsrf.status()})`);
  const rebound = await context.request.get(`${base}/api/overview`, { headers: { Host: 'evil.example' } });
  check(rebound.status() === 421, `a request under another host name is refused (${rebound.status()})`);
  for (const r of [foreign, badCsrf, rebound]) {
    bodies.push({ url: r.url(), headers: JSON.stringify(r.headers()), body: await r.body() });
  }
  for (const path of ['/api/overview', ...accounts.flatMap((a) => [`/api/account/${a.uin}`, `/api/account/${a.uin}/log`]), '/metrics']) {
    const r = await context.request.get(base + path);
    bodies.push({ url: r.url(), headers: JSON.stringify(r.headers()), body: await r.body() });
  }

  // The secrets of the accounts as they crossed the wire to the world: passwords, the sign-in digest,
  // every cookie value. None may be in anything the dashboard answered.
  const journal = await (await fetch(`${admin}/journal`)).json();
  const secrets = new Set(accounts.map((a) => a.password));
  for (const entry of Array.isArray(journal) ? journal : journal.entries) {
    for (const [name, value] of entry.headers || []) {
      if (name.toLowerCase() !== 'cookie') continue;
      for (const pair of value.split(';')) {
        const v = pair.split('=').slice(1).join('=').trim();
        if (v.length >= 8) secrets.add(v);
      }
    }
    const p = /[?&]p=([^&]+)/.exec(entry.path || entry.target || '');
    if (p) secrets.add(p[1]);
  }
  check(secrets.size > accounts.length, `the world's journal gave the accounts' cookies and digests (${secrets.size})`);
  const leaks = [];
  for (const b of bodies) {
    const text = b.headers + b.body.toString('latin1') + b.body.toString('utf8');
    for (const s of secrets) if (text.includes(s)) leaks.push(`${b.url} carries ${s.slice(0, 4)}…`);
  }
  check(leaks.length === 0, `no answer carries a password, digest or cookie of an account ${leaks.slice(0, 3).join(', ')}`);
  check(dialogs.length === 0, `no dialog opened ${dialogs.join(', ')}`);
  check(pageErrors.length === 0, `no script error on the pages ${pageErrors.join(', ')}`);
  await browser.close();
}

try {
  await main();
} catch (e) {
  ++failures;
  console.log(`FAIL ${e.message}`);
} finally {
  await stopAll();
  rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
