// An accessibility scan (axe-core) of a page as it stands.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export interface Finding {
  id: string;
  impact: string | null;
  help: string;
  targets: string[];
}

/** The serious and critical findings of an axe scan of the page as it stands, or of the part `within` selects. */
export async function seriousFindings(page: Page, within?: string): Promise<Finding[]> {
  // Evaluated over the protocol, so the page's script policy does not apply to it.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const findings = await page.evaluate(async (within) => {
    const axe = (window as unknown as { axe: { run(context: Document | string, options: object): Promise<{ violations: Array<{ id: string; impact: string | null; help: string; nodes: Array<{ target: unknown[] }> }> }> } }).axe;
    const result = await axe.run(within ?? document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(" ")) }));
  }, within);
  return findings.filter((f) => f.impact === "serious" || f.impact === "critical");
}

