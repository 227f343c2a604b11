// The page: archive, calendar, day and hour strips, player and clip export,
// and the live view. Everything comes from vorta-web's JSON API.
import { clockText, dateText, monthName, parseClock } from './clock.js';
import { watchLive } from './live.js';
import { drawStrip, momentAt } from './strip.js';
import { Timeline } from './timeline.js';

const $ = (id) => document.getElementById(id);
const HOUR = 3600000;
const state = { archive: null, year: 0, month: 0, day: null, timeline: null };

// Every address the page asks for is made from the origin alone: opened as
// http://user:password@host/, the page's own address carries the login, and
// the browser refuses to fetch anything whose address does (it sends the
// login it has already accepted for the origin by itself).
export const onOrigin = (path) => new URL(path, location.origin).href;

async function getJson(url) {
  const r = await fetch(onOrigin(url), { cache: 'no-cache' });
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return r.json();
}

const archiveUrl = (tail) => `/api/archives/${encodeURIComponent(state.archive)}/${tail}`;

async function showMonth() {
  $('month-name').textContent = monthName(state.year, state.month);
  const { days } = await getJson(archiveUrl(`month/${dateText(state.year, state.month, 1).slice(0, 7)}`));
  const first = new Date(Date.UTC(state.year, state.month - 1, 1));
  const count = new Date(Date.UTC(state.year, state.month, 0)).getUTCDate();
  const cells = Array.from({ length: (first.getUTCDay() + 6) % 7 }, () => document.createElement('span'));
  for (let d = 1; d <= count; d++) {
    const date = dateText(state.year, state.month, d);
    const b = document.createElement('button');
    b.textContent = d;
    b.dataset.date = date;
    b.classList.toggle('recorded', days.includes(date));
    b.classList.toggle('open', state.day?.date === date);
    b.onclick = () => showDay(date);
    cells.push(b);
  }
  $('days').replaceChildren(...cells);
}

async function showDay(date) {
  state.day = await getJson(archiveUrl(`day/${date}`));
  state.timeline = new Timeline(state.day);
  const d = state.day;
  $('day-title').textContent = `${d.archive}, ${d.date}`;
  drawStrip($('day-strip'), d, d.startMs, d.endMs);
  $('hours').replaceChildren(...Array.from({ length: 24 }, (_, h) => {
    const b = document.createElement('button');
    b.textContent = String(h).padStart(2, '0');
    b.dataset.hour = h;
    b.onclick = () => showHour(d.startMs + h * HOUR, true);
    return b;
  }));
  const player = $('player');
  player.src = onOrigin(d.stream);
  document.querySelectorAll('#days button').forEach((b) => b.classList.toggle('open', b.dataset.date === date));
  showHour(d.segments.length ? Math.floor((d.segments[0].startMs - d.startMs) / HOUR) * HOUR + d.startMs : d.startMs, false);
}

function showHour(fromMs, play) {
  const d = state.day;
  $('hour-title').textContent = `${clockText(fromMs, d.utcOffsetMinutes).slice(0, 5)} to ${clockText(fromMs + HOUR, d.utcOffsetMinutes).slice(0, 5)}`;
  drawStrip($('hour-strip'), d, fromMs, fromMs + HOUR);
  if (play) playFrom(fromMs);
}

async function playFrom(ms) {
  const t = state.timeline?.streamTimeOf(ms);
  if (t === null || t === undefined) return;
  const player = $('player');
  if (player.readyState < 1) {
    player.load();
    await new Promise((resolve) => player.addEventListener('loadedmetadata', resolve, { once: true }));
  }
  player.currentTime = t;
  player.dataset.startMs = Math.max(ms, state.day.segments.find((s) => s.endMs > ms).startMs);
  await player.play();
}

function showClock() {
  const ms = state.timeline?.momentOf($('player').currentTime);
  $('clock').textContent = ms ? clockText(ms, state.day.utcOffsetMinutes, true) : '';
}

function dayMoment(text) {
  const ms = parseClock(text);
  return ms === null || !state.day ? null : state.day.startMs + ms;
}

function exportClip(event) {
  event.preventDefault();
  const [from, to] = [dayMoment($('clip-from').value), dayMoment($('clip-to').value)];
  const link = $('clip-link');
  if (from === null || to === null || to <= from) {
    link.hidden = false;
    link.removeAttribute('href');
    link.textContent = 'Give two clock times, the second later.';
    return;
  }
  link.href = onOrigin(archiveUrl(`clip?from=${Math.round(from)}&to=${Math.round(to)}`));
  link.textContent = 'Download the clip';
  link.hidden = false;
  link.click();
}

async function start() {
  const { archives, today } = await getJson('/api/archives');
  $('archive').replaceChildren(...archives.map((a) => new Option(a.name, a.name)));
  state.archive = archives[0]?.name;
  const wanted = new URLSearchParams(location.search).get('day') || today;
  [state.year, state.month] = wanted.split('-').map(Number);
  $('archive').onchange = () => { state.archive = $('archive').value; showMonth(); if (state.day) showDay(state.day.date); };
  $('prev-month').onclick = () => { [state.year, state.month] = state.month === 1 ? [state.year - 1, 12] : [state.year, state.month - 1]; showMonth(); };
  $('next-month').onclick = () => { [state.year, state.month] = state.month === 12 ? [state.year + 1, 1] : [state.year, state.month + 1]; showMonth(); };
  $('day-strip').onclick = (e) => state.day && showHour(Math.floor((momentAt($('day-strip'), e) - state.day.startMs) / HOUR) * HOUR + state.day.startMs, false);
  $('hour-strip').onclick = (e) => state.day && playFrom(momentAt($('hour-strip'), e));
  $('play-at').onsubmit = (e) => { e.preventDefault(); const ms = dayMoment($('play-time').value); if (ms !== null) playFrom(ms); };
  $('export').onsubmit = exportClip;
  $('player').ontimeupdate = showClock;
  watchLive($('live'), $('alarm'));
  if (state.archive) {
    await showMonth();
    await showDay(wanted);
  }
  document.body.dataset.ready = 'yes';
}

start().catch((e) => { document.body.dataset.ready = 'error'; $('day-title').textContent = e.message; });
