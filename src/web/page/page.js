"use strict";
// The operator's page: the server pushes its state over a WebSocket; commands and answers go as
// POST requests with the password, when there is one, as Basic authorisation.
const kPaneLines = 200;
const kWords = { ok: "Продолжить", cancel: "Отмена", retry: "Повторить", yes: "Да", no: "Нет",
                 abort: "Прервать", ignore: "Пропустить" };
const kOutcomes = { queued: "в очереди", printing: "печатается", printed: "напечатан", failed: "не напечатан",
                   dropped: "снят", unknown: "неизвестно" };
const $ = (id) => document.getElementById(id);

// "387.0660" as the tape shows it, "387.07": two places, an exact half away from zero. Computed on
// the digits, so that no binary fraction moves a kopeck.
function kopecks(text) {
  const match = /^(-?)(\d+)(?:\.(\d*))?$/.exec(text ?? "");
  if (!match) return text ?? "";
  const [, sign, whole, fraction = ""] = match;
  const digits = (fraction + "000").slice(0, 3);
  let cents = BigInt(whole) * 100n + BigInt(digits.slice(0, 2));
  if (Number(digits[2]) >= 5) cents += 1n;
  const value = cents.toString().padStart(3, "0");
  return (cents === 0n ? "" : sign) + value.slice(0, -2) + "." + value.slice(-2);
}
// Kept in this page only: a reload asks again.
let password = "";

function authHeaders() {
  const headers = { "Content-Type": "application/json" };
  if (password) headers.Authorization = "Basic " + btoa("operator:" + password);
  return headers;
}

async function post(path, body) {
  const reply = await fetch(path, { method: "POST", headers: authHeaders(), body: JSON.stringify(body) });
  if (reply.status === 401) askPassword();
  return reply;
}

function askPassword() { $("login").hidden = false; $("password").focus(); }

function addLine(pane, text) {
  const pre = $(pane);
  const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  pre.append(text + "\n");
  while (pre.childNodes.length > kPaneLines) pre.firstChild.remove();
  if (atEnd) pre.scrollTop = pre.scrollHeight;
}

function showRequest(request) {
  if (request.kind === "question") return showQuestion(request);
  const item = document.createElement("li");
  item.id = "alert-" + request.id;
  item.className = request.open ? "open" : "";
  item.textContent = request.time + "  " + request.text.replace(/\r\n/g, "\n") + "  ";
  const button = document.createElement("button");
  button.textContent = request.open ? "Продолжить выполнение" : "Убрать";
  button.dataset.answer = "ok";
  button.onclick = () => post("api/answer", { id: request.id, answer: "ok" });
  item.append(button);
  $("alerts").prepend(item);
}

function showQuestion(question) {
  if ($("question-" + question.id)) return;
  const box = document.createElement("div");
  box.className = "question";
  box.id = "question-" + question.id;
  const text = document.createElement("p");
  text.textContent = (question.caption ? question.caption + ": " : "") + question.text.replace(/\r\n/g, "\n");
  box.append(text);
  for (const choice of question.choices) {
    const button = document.createElement("button");
    button.textContent = kWords[choice] || choice;
    button.dataset.answer = choice;
    button.onclick = () => post("api/answer", { id: question.id, answer: choice });
    box.append(button);
  }
  $("questions").append(box);
}

function closeRequest(id) {
  const question = $("question-" + id);
  if (question) question.remove();
  const alert = $("alert-" + id);
  if (alert) {
    alert.className = "";
    alert.querySelector("button").textContent = "Убрать";
  }
}

function showStatus(status) {
  // Without a password the server takes no actions: the page shows no buttons, and says why.
  document.body.classList.toggle("readonly", status.readOnly);
  $("readOnly").hidden = !status.readOnly;
  const reg = status.register;
  $("kind").textContent = reg.kind || "—";
  $("online").textContent = reg.online ? "на связи" : "нет связи";
  $("online").className = "state " + (reg.online ? "on" : "off");
  $("shift").textContent = reg.shift ? "смена: " + reg.shift : "";
  $("lastError").textContent = reg.lastError || "—";
  $("queue").textContent = status.queue || "пусто";
  $("printing").textContent = status.suspended ? "печать ждёт ответа" : status.printing ? "идёт печать" : "";
  $("printed").textContent = status.counters.printed;
  $("failed").textContent = status.counters.failed;
  $("dropped").textContent = status.counters.dropped;
  for (const question of status.questions) showQuestion(question);
  for (const box of Array.from($("questions").children))
    if (!status.questions.some((q) => "question-" + q.id === box.id)) box.remove();
  const done = status.counters.printed + status.counters.failed + status.counters.dropped;
  if (done !== shownDone) {
    shownDone = done;
    loadReceipts();
  }
}

// Today's receipts are read again whenever a document has ended.
let shownDone = -1;
async function loadReceipts() {
  const reply = await fetch("api/receipts", { headers: authHeaders() });
  if (!reply.ok) return;
  const answer = await reply.json();
  showReceipts(answer.receipts);
  showUncertain(answer.uncertain);
}

// The API's receipts whose closing's outcome is not known: the operator checks the tape.
function showUncertain(receipts) {
  $("uncertainBox").hidden = receipts.length === 0;
  $("uncertain").replaceChildren(...receipts.map((receipt) => {
    const item = document.createElement("li");
    item.textContent = `${receipt.time}, касса ${receipt.point}, ${receipt.client}: ${receipt.id} — ${receipt.reason}`;
    return item;
  }));
}

function showReceipts(receipts) {
  $("receiptsBox").hidden = receipts.length === 0;
  const table = $("receipts");
  table.replaceChildren();
  const columns = [["time", "Время"], ["point", "Касса"], ["docId", "Документ"], ["lines", "Строк"],
                   ["total", "Сумма"], ["outcome", "Итог"], ["number", "Номер"], ["reason", "Причина"]];
  const shown = { total: kopecks, outcome: (name) => kOutcomes[name] || name };
  const head = table.insertRow();
  for (const [, title] of columns) head.insertCell().textContent = title;
  for (const receipt of receipts) {
    const row = table.insertRow();
    for (const [key, title] of columns) {
      const cell = row.insertCell();
      const value = receipt[key] ?? "";
      cell.textContent = value === "" || !shown[key] ? value : shown[key](value);
      // A narrow screen shows each receipt as one block, every value under its title.
      cell.dataset.label = title;
    }
  }
}

function showSnapshot(status) {
  $("svr").textContent = "";
  $("ecr").textContent = "";
  status.svr.forEach((line) => addLine("svr", line));
  status.ecr.forEach((line) => addLine("ecr", line));
  $("alerts").replaceChildren();
  status.alerts.forEach(showRequest);
  $("questions").replaceChildren();
  showStatus(status);
}

const handlers = {
  snapshot: (m) => showSnapshot(m.status),
  status: (m) => showStatus(m.status),
  svr: (m) => addLine("svr", m.text),
  ecr: (m) => addLine("ecr", m.text),
  request: (m) => showRequest(m),
  closed: (m) => closeRequest(m.id),
  login: () => (password ? null : askPassword()),
  dismissed: (m) => { const item = $("alert-" + m.id); if (item) item.remove(); },
};

// One live socket at a time; a socket replaced by a newer one goes quietly.
let socket = null;
let reading = false;

function connect() {
  const current = new WebSocket(new URL("events", location.href).href.replace(/^http/, "ws"));
  socket = current;
  reading = false;
  current.onopen = () => {
    $("link").textContent = "на связи с сервером";
    $("link").className = "state on";
    if (password) current.send(JSON.stringify({ password }));
  };
  current.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.type === "snapshot") reading = true;
    (handlers[message.type] || (() => {}))(message);
  };
  current.onclose = (event) => {
    if (current !== socket) return;
    $("link").textContent = "нет связи с сервером";
    $("link").className = "state off";
    if (event.reason === "password") {
      password = "";
      return askPassword();
    }
    setTimeout(connect, 2000);
  };
}

$("login").onsubmit = (event) => {
  event.preventDefault();
  password = $("password").value;
  $("login").hidden = true;
  if (reading) return;
  if (socket) socket.close();
  connect();
};

for (const button of document.querySelectorAll("[data-command]"))
  button.onclick = () => post("api/command", { command: button.dataset.command,
                                                cashier: $("cashier").value, amount: $("amount").value });

connect();
