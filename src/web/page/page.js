"use strict";
// The operator's page: the server pushes its state over a WebSocket; commands and answers go as
// POST requests with the password, when there is one, as Basic authorisation.
const kPaneLines = 200;
const kWords = { ok: "Продолжить", cancel: "Отмена", retry: "Повторить", yes: "Да", no: "Нет",
                 abort: "Прервать", ignore: "Пропустить" };
const $ = (id) => document.getElementById(id);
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
  if (reply.ok) showReceipts((await reply.json()).receipts);
}

function showReceipts(receipts) {
  $("receiptsBox").hidden = receipts.length === 0;
  const table = $("receipts");
  table.replaceChildren();
  const head = table.insertRow();
  for (const name of ["Время", "Касса", "Документ", "Строк", "Сумма", "Итог", "Номер", "Причина"])
    head.insertCell().textContent = name;
  for (const receipt of receipts) {
    const row = table.insertRow();
    for (const key of ["time", "point", "docId", "lines", "total", "outcome", "number", "reason"])
      row.insertCell().textContent = receipt[key] ?? "";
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
