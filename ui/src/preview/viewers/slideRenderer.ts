// The slide renderer the PowerPoint viewer draws with: load a file's bytes,
// count its slides, give the slide size in EMU, draw slide n, release. Over
// pptx-preview, which lays a slide out as page elements rather than drawing
// on a canvas: a slide is drawn into a box of the canvas's size.
import JSZip from "jszip";
import { init } from "pptx-preview";

export interface SlideSize {
  width: number;
  height: number;
}

export interface SlideRenderer {
  load(bytes: ArrayBuffer): Promise<void>;
  slideCount(): number;
  /** The slide size in EMU, when the file states one. */
  slideSize(): SlideSize | null;
  /** Draws slide `index` (0-based) at high quality into `target`, `size` CSS pixels. */
  render(index: number, target: HTMLElement, size: SlideSize): Promise<void>;
  release(): void;
}

type Previewer = ReturnType<typeof init>;

export function presentationFacts(xml: string): { count: number; size: SlideSize | null } {
  const list = /<p:sldIdLst\b[^>]*>([\s\S]*?)<\/p:sldIdLst>/.exec(xml)?.[1] ?? "";
  const count = (list.match(/<p:sldId\b/g) ?? []).length;
  const slideSize = /<p:sldSz\b[^>]*\bcx="(\d+)"[^>]*\bcy="(\d+)"/.exec(xml);
  return { count, size: slideSize ? { width: Number(slideSize[1]), height: Number(slideSize[2]) } : null };
}

export function createSlideRenderer(): SlideRenderer {
  let bytes: ArrayBuffer | null = null;
  let count = 0;
  let size: SlideSize | null = null;
  let previewer: Previewer | null = null;
  let shownIn: HTMLElement | null = null;
  let shownSize = "";
  let drawing: Promise<void> = Promise.resolve();
  let wanted = 0;
  const drop = () => {
    previewer?.destroy();
    shownIn?.replaceChildren();
    previewer = null;
    shownIn = null;
    shownSize = "";
  };
  return {
    async load(file) {
      drop();
      const zip = await JSZip.loadAsync(file);
      const presentation = await zip.file("ppt/presentation.xml")?.async("string");
      if (presentation === undefined) throw new Error("ppt/presentation.xml is missing");
      ({ count, size } = presentationFacts(presentation));
      bytes = file;
    },
    slideCount: () => count,
    slideSize: () => size,
    render(index, target, box) {
      // Draws run one at a time and only the latest asked for is drawn: a
      // resize and a page turn close together would otherwise interleave
      // their loads and leave a stale size or slide on screen.
      const ticket = ++wanted;
      const run = drawing.then(async () => {
        if (ticket !== wanted) return;
        if (!bytes) throw new Error("No presentation is loaded");
        const key = `${box.width}x${box.height}`;
        if (!previewer || shownIn !== target || shownSize !== key) {
          drop();
          target.replaceChildren();
          const made = init(target, { width: box.width, height: box.height, mode: "slide" });
          previewer = made;
          await made.load(bytes.slice(0));
          if (previewer !== made) return;
          shownIn = target;
          shownSize = key;
        }
        if (ticket === wanted) previewer.renderSingleSlide(index);
      });
      drawing = run.catch(() => undefined);
      return run;
    },
    release() {
      ++wanted;
      drop();
      bytes = null;
      count = 0;
      size = null;
    },
  };
}
