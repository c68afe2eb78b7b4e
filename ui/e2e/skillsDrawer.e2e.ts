// The Skills drawer against the real core over a user skills folder of the
// test's own: the alias field checked as it is typed (a 65th character is
// taken and refused, never cut off) and an alias saved through the core.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { expectNoProblems, launchBrowser, openPage, type OpenedPage } from "./support/browser";
import { startCore, type Core } from "./support/core";
import { userSkillsFolder } from "./support/skills";
import { Teardown } from "./support/teardown";

const slow = { timeout: 60_000 };
const panel = (page: Page) => page.locator(".drawer-panel");
const card = (page: Page, name: string) => panel(page).locator(`[data-skill="${name}"]`);

describe("the Skills drawer", () => {
  const teardown = new Teardown();
  let core: Core;
  let opened: OpenedPage;

  beforeAll(async () => {
    const skills = teardown.add(userSkillsFolder({ "field-notes": "Sorts field notes by site." }));
    core = teardown.add(await startCore({ env: skills.env }));
    const browser = teardown.add(await launchBrowser());
    opened = teardown.add(await openPage(browser, core));
  }, 180_000);
  afterAll(() => teardown.run());

  it("takes a 65th character of an alias and refuses it with the rule's text, and saves a shorter one", async () => {
    const { page } = opened;
    await page.locator('.workbench-entry[title^="Skills · "]').click();
    await card(page, "field-notes").waitFor(slow);
    await card(page, "field-notes").getByRole("button", { name: "Skill actions" }).click();
    await page.getByRole("menuitem", { name: "Edit alias" }).click();
    const dialog = page.getByRole("dialog", { name: "Edit alias" });
    const field = dialog.getByLabel("Alias");
    const save = dialog.getByRole("button", { name: "Save" });

    await field.pressSequentially("n".repeat(64));
    expect(await save.isEnabled()).toBe(true);
    expect(await dialog.getByRole("alert").count()).toBe(0);
    await field.press("o");
    expect((await field.inputValue()).length).toBe(65);
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("Alias must be at most 64 characters.");
    expect(await save.isDisabled()).toBe(true);
    expect(await field.getAttribute("aria-invalid")).toBe("true");
    // Enter does not save a refused alias either.
    await field.press("Enter");
    expect(await dialog.isVisible()).toBe(true);

    await field.press("Backspace");
    await expect.poll(() => dialog.getByRole("alert").count()).toBe(0);
    await field.fill("Notes");
    await save.click();
    await panel(page).getByText('Alias for skill field-notes is now "Notes".').waitFor(slow);
    await expect.poll(() => card(page, "field-notes").locator(".skill-card-name").textContent(), slow).toBe("field-notes (Notes)");
    expectNoProblems(opened);
  });
});
