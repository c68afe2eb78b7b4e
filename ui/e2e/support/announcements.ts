// What a screen reader is told by the page's live regions, as it tells it: the text added to a live
// region that was on the page before (a region drawn with its text already in it says nothing).
import type { Page } from "playwright-core";

type Recorded = { said: string[] };

/**
 * Starts listening on the current document (again after each load) to the live regions inside the
 * elements `within` selects; `announced` reads what they said since, oldest first.
 */
export async function listenToLiveRegions(page: Page, within: string): Promise<void> {
  await page.evaluate((scope) => {
    const regions = '[aria-live]:not([aria-live="off"]), [role="status"], [role="alert"], [role="log"]';
    const known = new WeakSet<Element>();
    const learn = () => document.querySelectorAll(regions).forEach((region) => known.add(region));
    const recorded: Recorded = { said: [] };
    (window as unknown as { liveRegionsSaid: Recorded }).liveRegionsSaid = recorded;
    learn();
    new MutationObserver((changes) => {
      for (const change of changes) {
        const nodes = change.type === "characterData" ? [change.target] : [...change.addedNodes];
        for (const node of nodes) {
          const element = node instanceof Element ? node : node.parentElement;
          const region = element?.closest(regions);
          if (!region || region === node || !known.has(region) || !region.closest(scope)) continue;
          const text = (node.textContent ?? "").trim();
          if (text) recorded.said.push(text);
        }
      }
      learn();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, within);
}

/** What the live regions said since `listenToLiveRegions`. */
export function announced(page: Page): Promise<string[]> {
  return page.evaluate(() => [...((window as unknown as { liveRegionsSaid?: Recorded }).liveRegionsSaid?.said ?? [])]);
}
