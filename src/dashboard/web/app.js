// The dashboard's pages: every text from a record or a log goes into the page through textContent,
// never as markup.
'use strict';

const csrf = document.querySelector('meta[name="csrf-token"]').content;

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function timeText(seconds) {
  if (!seconds) return '';
  return new Date(seconds * 1000).toLocaleString('zh-CN', { hour12: false });
}

function figures(a) {
  const t = a.today;
  return `今日：金币 ${t.coins} · 接待客人 ${t.guests} · 好友楼层 ${t.friends} · 收取 ${t.collections} · 失败 ${t.failures}`;
}

function stateLine(a) {
  let text = a.stateText;
  if (a.running && a.until) text += `（至 ${timeText(a.until)}）`;
  else if (a.running && a.since) text += `（自 ${timeText(a.since)}）`;
  return text;
}

async function getJson(url) {
  const r = await fetch(url, { credentials: 'same-origin', cache: 'no-store' });
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

function fillPlan(list, plan) {
  list.replaceChildren(...plan.map((line) => el('li', '', line)));
}

// The overview: one card per account, drawn again from each answer.
function card(a) {
  const c = el('a', 'card');
  c.href = `/account/${encodeURIComponent(a.account)}`;
  c.dataset.account = a.account;
  const head = el('div', 'head');
  head.append(el('span', 'nick', a.nickname), ' ', el('span', 'qq', a.account));
  c.append(head, el('div', `state state-${a.running ? a.state : 'gone'}`, stateLine(a)), el('div', 'today', figures(a)));
  if (a.needsCode) c.append(el('div', 'needs', '需要输入验证码'));
  const plan = el('ol', 'plan');
  fillPlan(plan, a.plan);
  c.append(plan);
  return c;
}

async function overview() {
  const box = document.getElementById('accounts');
  const updated = document.getElementById('updated');
  const refresh = async () => {
    try {
      const o = await getJson('/api/overview');
      if (o.accounts.length) box.replaceChildren(...o.accounts.map(card));
      else box.replaceChildren(el('p', 'empty', '数据文件夹里还没有账号的状态记录。'));
      updated.textContent = `更新于 ${timeText(o.now)}`;
    } catch (e) {
      updated.textContent = '无法更新';
    }
  };
  await refresh();
  setInterval(refresh, 3000);
}

// The account page: state, plan, picture code, the log as it grows, the ledger's chart.
async function account() {
  const main = document.getElementById('account');
  const qq = main.dataset.account;
  const api = `/api/account/${qq}`;
  const codeBox = document.getElementById('code');
  const picture = document.getElementById('picture');
  const result = document.getElementById('code-result');
  const resumed = document.getElementById('resumed');
  let submittedAt = 0;
  let pictureShown = false;

  const showStatus = (a) => {
    document.getElementById('nick').textContent = a.nickname;
    const state = document.getElementById('state');
    state.textContent = stateLine(a);
    state.className = `state state-${a.running ? a.state : 'gone'}`;
    document.getElementById('doing').textContent = a.running ? a.doing : a.why;
    document.getElementById('today').textContent = figures(a);
    fillPlan(document.getElementById('plan'), a.plan);
    codeBox.hidden = !a.needsCode;
    if (a.needsCode && !pictureShown) {
      picture.src = `/account/${qq}/picture?t=${a.since}`;
      pictureShown = true;
    }
    if (!a.needsCode) pictureShown = false;
    if (submittedAt && a.running && a.state !== 'picture-code' && a.state !== 'signing-in' && a.state !== 'signing-in-again') {
      resumed.textContent = `已恢复运行：${timeText(a.since)}（${a.stateText}）`;
      result.textContent = '';
      submittedAt = 0;
    }
  };

  document.getElementById('code-form').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const input = document.getElementById('code-input');
    result.textContent = '正在提交…';
    try {
      const r = await fetch(`/account/${qq}/code`, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': csrf },
        body: JSON.stringify({ code: input.value }),
      });
      const answer = await r.json();
      if (r.ok) {
        submittedAt = answer.at;
        input.value = '';
        result.textContent = '验证码已交给程序，等待登录…';
      } else {
        result.textContent = answer.error || '提交失败';
      }
    } catch (e) {
      result.textContent = '提交失败';
    }
  });

  const log = document.getElementById('log');
  let day = '';
  let next = -1;
  const followLog = async () => {
    const url = next < 0 || !day ? `${api}/log` : `${api}/log?day=${day}&from=${next}`;
    const l = await getJson(url);
    if (day && l.day !== l.today) {
      // The Beijing day turned: the new day's file starts a new log.
      day = l.today;
      next = -1;
      log.textContent = '';
      return;
    }
    day = l.day;
    next = l.next;
    if (l.lines.length) {
      const stick = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
      log.append(document.createTextNode(l.lines.join('\n') + '\n'));
      if (stick) log.scrollTop = log.scrollHeight;
    }
  };

  // The chart: drawn once, its figures read again after each pass.
  let chart = null;
  let lastPass = -1;
  const canvas = document.getElementById('chart');
  const drawChart = async () => {
    const ledger = await getJson(`${api}/ledger`);
    const byDay = new Map(ledger.days.map((d) => [d.day, d.figures]));
    const start = new Date(`${ledger.from}T00:00:00Z`);
    const days = [];
    for (let i = 0; i < 30; ++i) days.push(new Date(start.getTime() + i * 86400000).toISOString().slice(0, 10));
    const series = (index) => days.map((d) => (byDay.get(d) || [])[index] || 0);
    if (!chart) {
      chart = new Chart(canvas, {
        type: 'bar',
        data: {
          labels: days.map((d) => d.slice(5)),
          datasets: [
            { label: ledger.captions[0], data: series(0), backgroundColor: '#d4a017', yAxisID: 'coins' },
            { label: ledger.captions[1], data: series(1), borderColor: '#25507a', backgroundColor: '#25507a',
              yAxisID: 'count', type: 'line' },
          ],
        },
        options: {
          maintainAspectRatio: false,
          animation: false,
          scales: { coins: { position: 'left', beginAtZero: true },
            count: { position: 'right', beginAtZero: true, grid: { drawOnChartArea: false } } },
        },
      });
    } else {
      chart.data.datasets[0].data = series(0);
      chart.data.datasets[1].data = series(1);
      chart.update();
    }
    canvas.dataset.drawn = String(chart.data.labels.length);
    canvas.dataset.lastCoins = String(series(0)[29]);
  };
  const followChart = async (a) => {
    if (a.lastPass === lastPass) return;
    lastPass = a.lastPass;
    try {
      await drawChart();
    } catch (e) {
      canvas.dataset.error = '1';
    }
  };

  const refresh = async () => {
    try {
      const a = await getJson(api);
      showStatus(a);
      await followLog();
      await followChart(a);
    } catch (e) {
      /* the next round tries again */
    }
  };
  await refresh();
  setInterval(refresh, 2000);
}

if (document.body.dataset.page === 'overview') overview();
else if (document.body.dataset.page === 'account') account();
