#!/usr/bin/env node
// The open Skills drawer taking a large "control-plane-updated" event, in
// headless Chromium (Debian's, driven by the interface's playwright-core)
// against the built core.
//
//   node bench/ui_skills_drawer.mjs [--skills N] [--hub N] [--servers N] [--tools N] [--rounds N] [--program PATH]
//
// The snapshot holds N local skills (default 500), N hub rows (200) and N MCP
// servers (100) with N tools each (30): about 2 MB of JSON. The page's bridge
// socket is relayed so that the core's command list names the snapshot
// command and its answer comes from the fixture; each round the relay pushes
// the event to the page, whose handler validates it and draws the cards. The
// time runs from just before the push (read in the page, so it includes the
// loopback relay) until the last card is in the page and a frame has been
// painted. Side by side in the same page:
// JSON.parse of the same text, and the drawer's snapshot check alone on the
// parsed value (the page's own check module, bundled for the page).
import { createRequire } from "node:module";
import { loadavg, cpus } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startCore } from "./ui_core.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const uiRequire = createRequire(path.join(root, "ui", "package.json"));
const { chromium } = uiRequire("playwright-core");
const esbuild = uiRequire("esbuild");

function parseArguments(argv) {
  const options = { skills: 500, hub: 200, servers: 100, tools: 30, rounds: 7, program: path.join(root, "build", "ostrel") };
  const numeric = { "--skills": "skills", "--hub": "hub", "--servers": "servers", "--tools": "tools", "--rounds": "rounds" };
  for (let i = 0; i < argv.length; ++i) {
    if (numeric[argv[i]]) options[numeric[argv[i]]] = Number(argv[++i]);
    else if (argv[i] === "--program") options.program = path.resolve(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return options;
}

function snapshot({ skills, hub, servers, tools }, round) {
  const words = "extracts claims, searches prior art and writes a structured summary with evidence and risk notes; ".repeat(3);
  return {
    generated_at: `2026-01-01T00:00:${String(round).padStart(2, "0")}Z`,
    skills: {
      summary: { total: skills, active_count: skills - Math.floor(skills / 5), disabled_count: Math.floor(skills / 5) },
      conflict_count: 0,
      items: Array.from({ length: skills }, (_, i) => ({
        name: `skill-${String(i).padStart(4, "0")}`, alias: i % 7 === 0 ? `alias ${i}` : null, author: "bench", version: "1.0.0",
        source: i % 3 === 0 ? "official" : "user", status: i % 5 === 0 ? "disabled" : "active", description: `${words}${i}`,
        can_disable: true, can_delete: i % 3 !== 0, can_export: true, loaded_session_count: i % 4,
      })),
    },
    hub_skills: {
      total_available: hub,
      installed_count: Math.floor(hub / 4),
      items: Array.from({ length: hub }, (_, i) => ({
        id: `hub-${i}`, name: `hub-skill-${String(i).padStart(4, "0")}`, description: `${words}${i}`, source: "hub", remote_status: "published",
        install_status: i % 4 === 0 ? "installed_enabled" : "not_installed", can_delete: i % 4 === 0, update_available: i % 10 === 0,
      })),
    },
    mcp: {
      total_servers: servers, active_servers: servers, partial_servers: 0, disabled_servers: 0, total_tools: servers * tools, usable_tools: servers * tools,
      servers: Array.from({ length: servers }, (_, s) => ({
        name: `server-${s}`, source: "user", transport: "stdio", launcher: "npx", description: `Server ${s}`, status: "ready", enabled: true,
        can_delete: true, tool_count: tools, last_checked_at: "2026-01-01T00:00:00Z", last_error: null,
        tools: Array.from({ length: tools }, (_, t) => ({
          name: `server-${s}__tool_${t}`, original_name: `tool_${t}`, description: `Does step ${t} of the ${s} workflow: reads the input, checks each field against the schema, retries on a busy answer and returns the rows with their sources and notes.`.repeat(3), status: "ready", can_use: true,
        })),
      })),
    },
    runtime: {
      target_triple: "x86_64-unknown-linux-gnu", runtime_root: "/r", bootstrap_ready: true, managed_python_version: "3.12", managed_python_installed: true,
      uv_path: "", uvx_path: "", workspace_runtime_count: 0, shared_workspace_env_count: 0, isolated_skill_runtime_count: 0,
    },
    processes: { total_count: 0, live_count: 0, running_count: 0, finished_count: 0, orphaned_count: 0, items: [] },
    scheduler: { total_tasks: 0, enabled_tasks: 0, disabled_tasks: 0, pending_trigger_count: 0, tasks: [], pending_triggers: [] },
    approvals: { total_pending: 0, pending_by_tool: {}, items: [] },
  };
}

// The page's snapshot check as a script that sets `window.benchCheckSnapshot`.
async function checkerScript() {
  const built = await esbuild.build({
    stdin: {
      contents: `import { controlPlaneSnapshotSchema, SNAPSHOT_LABEL } from './drawers/controlPlaneSnapshot';
        import { checked } from './drawers/schemaCheck';
        window.benchCheckSnapshot = (value) => checked(controlPlaneSnapshotSchema, value, SNAPSHOT_LABEL);`,
      resolveDir: path.join(root, "ui", "src"),
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    logLevel: "error",
    write: false,
    minify: true,
  });
  return built.outputFiles[0].text;
}

// Relays the page's bridge: the command list gains the snapshot command, whose
// answer is the fixture; `push` sends the event to the page.
async function relay(page, fixture) {
  let pageSide = null;
  await page.routeWebSocket(/\/bridge$/, (socket) => {
    const server = socket.connectToServer();
    const commands = new Map();
    socket.onMessage((message) => {
      const frame = JSON.parse(message);
      if (typeof frame.id === "number" && frame.cmd === "get_control_plane_snapshot") {
        socket.send(JSON.stringify({ id: frame.id, ok: true, value: fixture }));
        return;
      }
      if (typeof frame.id === "number") commands.set(frame.id, frame.cmd);
      server.send(message);
    });
    server.onMessage((message) => {
      const frame = JSON.parse(message);
      if (commands.get(frame.id) === "get_app_paths" && frame.ok && Array.isArray(frame.value?.commands)) {
        frame.value.commands.push("get_control_plane_snapshot");
        message = JSON.stringify(frame);
      }
      commands.delete(frame.id);
      socket.send(message);
    });
    if (!pageSide) pageSide = socket;
  });
  return { push: (text) => pageSide.send(text) };
}

function waitForCards(page, expected) {
  return page.evaluate(
    (expected) =>
      new Promise((resolve) => {
        const arrived = window.benchPushedAt;
        const check = () => {
          const drawn = document.querySelectorAll(".drawer-panel .skill-card[data-skill]").length >= expected
            && document.querySelector(`.drawer-panel .skill-card[data-skill="${window.benchLastCard}"]`);
          if (!drawn) return requestAnimationFrame(check);
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - arrived), 0));
        };
        requestAnimationFrame(check);
      }),
    expected,
  );
}

function sideBySide(page, text, rounds) {
  return page.evaluate(({ text, rounds }) => {
    const parse = [];
    const check = [];
    for (let i = 0; i < rounds; ++i) {
      let start = performance.now();
      const value = JSON.parse(text);
      parse.push(performance.now() - start);
      start = performance.now();
      window.benchCheckSnapshot(value);
      check.push(performance.now() - start);
    }
    return { parse, check };
  }, { text, rounds });
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const loadBefore = loadavg();
  const fixture = snapshot(options, 0);
  const checker = await checkerScript();
  const core = await startCore(options.program);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"],
  });
  const times = [];
  let anchor;
  let bytes = 0;
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    const bridge = await relay(page, fixture);
    await page.goto(core.url, { waitUntil: "load" });
    await page.locator('.workbench-entry[title^="Skills · "]').click({ timeout: 30_000 }).catch(async (error) => {
      console.error(await page.locator(".workbench-entry").evaluateAll((entries) => entries.map((e) => e.getAttribute("title"))));
      throw error;
    });
    // The drawer's first cards come from the relayed snapshot.
    await page.locator(".drawer-panel .skill-card").first().waitFor();
    for (let round = 0; round < options.rounds; ++round) {
      // Each round changes the last skill's name, so its card is new.
      const event = snapshot(options, round + 1);
      const last = `skill-last-${round}`;
      event.skills.items[event.skills.items.length - 1].name = last;
      await page.evaluate((name) => (window.benchLastCard = name), last);
      const text = JSON.stringify({ event: "control-plane-updated", payload: event });
      bytes = text.length;
      await page.evaluate(() => (window.benchPushedAt = performance.now()));
      bridge.push(text);
      times.push(await waitForCards(page, options.skills));
    }
    // Evaluated, not a script tag: the page's content policy refuses inline scripts.
    await page.evaluate(checker);
    anchor = await sideBySide(page, JSON.stringify(snapshot(options, 99)), options.rounds);
    await context.close();
  } finally {
    await browser.close();
    await core.stop();
  }
  const fmt = (v) => v.toFixed(1);
  const [first, ...warm] = times;
  console.log(`${options.skills} skills, ${options.hub} hub rows, ${options.servers} servers x ${options.tools} tools (${(bytes / 1e6).toFixed(1)} MB), ${options.rounds} rounds, ${cpus().length} CPUs`);
  console.log(`load average before ${loadBefore.map(fmt).join(" ")}, after ${loadavg().map(fmt).join(" ")}`);
  console.log(`event to cards drawn (validation, cards, paint): first ${fmt(first)} ms; later median ${fmt(median(warm))} ms, worst ${fmt(Math.max(...warm))} ms (goal < 100 ms)`);
  const parse = median(anchor.parse);
  const check = median(anchor.check);
  console.log(`JSON.parse of the same text: median ${fmt(parse)} ms; snapshot check alone: median ${fmt(check)} ms (${fmt(check / parse)}x, goal <= 3x)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
