// The frame around the chat: the welcome screen of an empty session and the
// feedback dialog, against the real core with the model double as the
// user's endpoint and a loopback usage-tracking service.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, pressUntilTaken } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { startLlmDouble, type LlmDouble } from "./support/llmDouble";
import { seedSession, useDoubleAsOwnEndpoint } from "./support/seed";
import { Teardown } from "./support/teardown";
import { startTrackingDouble, type TrackingDouble } from "./support/trackingDouble";

const CHIP = "What are the latest research advances in mRNA delivery?";
const ANSWER = "Lipid nanoparticles remain the leading carrier.";

describe("the frame of the chat window", () => {
  const teardown = new Teardown();
  let core: Core;
  let browser: Browser;
  let double: LlmDouble;
  let tracking: TrackingDouble;

  beforeAll(async () => {
    // Every model call (the turn and the title) gets the same short answer.
    double = teardown.add(await startLlmDouble({ openai_chat_completions: [{ text: [ANSWER], repeat: 20 }] }));
    tracking = teardown.add(await startTrackingDouble());
    core = teardown.add(await startCore({ env: { OSTREL_REGION_US_OSTREL_SERVICE_DOMAIN: tracking.baseUrl } }));
    browser = teardown.add(await launchBrowser());
    const setup = await openPage(browser, core);
    await useDoubleAsOwnEndpoint(setup, double);
    await setup.close();
  }, 180_000);
  afterAll(() => teardown.run());

  const open = async () => teardown.add(await openPage(browser, core));

  it("greets an empty session and sends a suggestion chip to the model", async () => {
    const opened = await open();
    const { page } = opened;
    await page.getByRole("heading", { name: "Hey, I'm Ostrel" }).waitFor();
    await expect.poll(() => page.locator(".chat-title-line").textContent()).toBe("New Task");
    await page.getByText("Traceable Evidence").waitFor();

    // A chip sends through the composer, which takes a message only once the page has applied the preferences.
    // The rows scroll until the pointer rests over the suggestions.
    await page.getByRole("heading", { name: "Try these" }).hover();
    await pressUntilTaken(page, () => page.getByRole("button", { name: CHIP }).click());

    await page.getByText(ANSWER).first().waitFor({ timeout: 60_000 });
    const turn = double.requests().find((request) => JSON.stringify(request.body).includes(CHIP));
    expect(turn, JSON.stringify(double.requests())).toBeDefined();
    await expect.poll(() => page.getByRole("heading", { name: "Hey, I'm Ostrel" }).count()).toBe(0);
    expect(await page.getByRole("textbox").first().inputValue()).toBe("");
    expectNoProblems(opened);
  });

  it("sends feedback about the open conversation that the core hands to the tracking service", async () => {
    const opened = await open();
    const { page } = opened;
    await seedSession(opened, {
      id: "session-feedback",
      title: "Electrolyte survey",
      updatedAt: Date.now() + 60_000,
      messages: [
        { role: "user", content: "Survey solid electrolytes" },
        { role: "assistant", content: "Here is the survey." },
      ],
    });
    await page.reload();
    // Opened from the list: the chip test's conversation may still be saving.
    await page.locator(".conversation-list").getByText("Electrolyte survey").click();
    await expect.poll(() => page.locator(".chat-title-line").textContent(), { timeout: 30_000 }).toBe("Electrolyte survey");

    await page.getByRole("button", { name: "Feedback", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Feedback" });
    await dialog.getByText("Describe the issue or suggestion with as much detail as you can.").waitFor();
    const submit = dialog.getByRole("button", { name: "Submit" });
    expect(await submit.isDisabled()).toBe(true);

    await dialog.getByRole("textbox").fill("  The stop button needed two presses.  ");
    await submit.click();
    await page.getByText("Feedback received, thank you!").waitFor();
    expect(await dialog.count()).toBe(0);

    await expect
      .poll(() => tracking.events().filter((event) => event.sourceType === "app.feedback"), { timeout: 60_000 })
      .toHaveLength(1);
    const [feedback] = tracking.events().filter((event) => event.sourceType === "app.feedback");
    expect(feedback.detail).toMatchObject({
      feedback_text: "The stop button needed two presses.",
      ui_language: "en",
      session_id: "session-feedback",
    });
    expectNoProblems(opened);
  });
});
