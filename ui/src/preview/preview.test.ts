import { afterEach, describe, expect, it, vi } from "vitest";
import { setPageLanguage, storedPageLanguage } from "../frame/pageLanguage";
import { userGuideRequest } from "../settings/userGuide";
import { contentAddress, pageRunsInShellWebview } from "./contentAddress";
import { stripFrontMatter } from "./frontMatter";
import { withBaseElement } from "./htmlBase";
import { pageLanguageOf, readPreviewRequest } from "./pageParams";
import { pdfFitScale, scalePercent, steppedZoom, zoomButtonsDisabled } from "./pdfZoom";
import { expectsBrowserPreview, openPreviewInBrowser, remotePreviewArgs, type PreviewTab } from "./previewCommands";
import { readDocumentBytes, readDocumentText } from "./readContent";
import { documentLinkTarget, resolveRelativeTargets, resolveTarget } from "./relativeTargets";
import { formatPreviewSize } from "./sizeText";
import { slideAspect, slideCanvasSize } from "./slideCanvas";
import { docxScale } from "./viewers/DocxViewer";
import { presentationFacts } from "./viewers/slideRenderer";
import { PageTextError } from "../i18n/pageText";
import { viewerFailureText } from "./viewerTexts";
import { withTimeout } from "./withTimeout";

afterEach(() => setPageLanguage("en"));

describe("where the page reads a document", () => {
  it.each([
    ["document-preview://abc/content?updatedAt=5&sizeBytes=9", true, "document-preview://abc/content?updatedAt=5&sizeBytes=9"],
    ["document-preview://abc/content?updatedAt=5&sizeBytes=9", false, "/scheme/document-preview/abc/content?updatedAt=5&sizeBytes=9"],
    ["document-preview://localhost/abc/content?updatedAt=1", false, "/scheme/document-preview/abc/content?updatedAt=1"],
    ["https://example.com/x.pdf", false, "https://example.com/x.pdf"],
  ])("%s (webview %s) -> %s", (resourceUrl, inWebview, expected) => {
    expect(contentAddress(resourceUrl, inWebview)).toBe(expected);
  });

  it("tells the shell's WebKit view from Chromium", () => {
    expect(pageRunsInShellWebview("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15")).toBe(true);
    expect(pageRunsInShellWebview("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0 Safari/537.36")).toBe(false);
  });
});

describe("the page parameters", () => {
  it.each([
    ["?documentId=abc", { documentId: "abc", uiLanguage: null, hideSourceAction: false }],
    ["?view=document-preview&documentId=%20abc%20&uiLanguage=ja&hideSourceAction=1", { documentId: "abc", uiLanguage: "ja", hideSourceAction: true }],
    ["?documentId=abc&hideSourceAction=%20TRUE%20", { documentId: "abc", uiLanguage: null, hideSourceAction: true }],
    ["?documentId=abc&hideSourceAction=yes&uiLanguage=de", { documentId: "abc", uiLanguage: null, hideSourceAction: false }],
    ["?view=other&documentId=abc", null],
    ["?documentId=%20%20", null],
    ["", null],
  ])("%s", (search, expected) => {
    expect(readPreviewRequest(search)).toEqual(expected);
  });

  // A local file's preview is opened without a language: it speaks the main page's, as the main page kept it.
  it.each([
    ["?documentId=a&uiLanguage=zh", "ja", "en-US", "zh"],
    ["?documentId=a", "ja", "en-US", "ja"],
    ["?documentId=a", null, "ja-JP", "ja"],
    ["", "zh", "en-US", "zh"],
    ["", null, "de-DE", "en"],
  ] as const)("%j with the main page in %s and the webview in %s speaks %s", (search, mainPage, webview, expected) => {
    expect(pageLanguageOf(readPreviewRequest(search), mainPage, webview)).toBe(expected);
  });

  it("reads the language the main page kept, and nothing else", () => {
    const storage = new Map<string, string>();
    const kept = { getItem: (key: string) => storage.get(key) ?? null, setItem: (key: string, value: string) => void storage.set(key, value) };
    expect(storedPageLanguage(kept)).toBeNull();
    setPageLanguage("ja", kept);
    expect(storedPageLanguage(kept)).toBe("ja");
    storage.set([...storage.keys()][0], "de");
    expect(storedPageLanguage(kept)).toBeNull();
    const refusing = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } };
    expect(() => setPageLanguage("zh", refusing)).not.toThrow();
    expect(storedPageLanguage(refusing)).toBeNull();
    expect(storedPageLanguage(null)).toBeNull();
  });
});

describe("the size text", () => {
  it.each([
    [1536, "1.5 KB"],
    [10240, "10 KB"],
    [800, "800 B"],
    [-1, "0 B"],
    [Number.NaN, "0 B"],
    [5 * 1024 * 1024 * 1024 * 1024, "5120 GB"],
  ])("%s -> %s", (bytes, text) => {
    expect(formatPreviewSize(bytes)).toBe(text);
  });
});

describe("the front matter", () => {
  it.each([
    ["---\ntitle: x\n---\n# Body\n", "# Body\n"],
    ["\uFEFF---\r\n# note\r\nauthor_name : Ann\r\n---\r\nBody", "Body"],
    ["---\nJust prose between two rules.\n---\nBody", "---\nJust prose between two rules.\n---\nBody"],
    ["---\n# title: commented\n---\nBody", "---\n# title: commented\n---\nBody"],
    ["---\ntitle: never closed\nBody", "---\ntitle: never closed\nBody"],
    ["Intro\n---\ntitle: x\n---\n", "Intro\n---\ntitle: x\n---\n"],
  ])("%j", (text, expected) => {
    expect(stripFrontMatter(text)).toBe(expected);
  });
});

describe("relative targets of a remote document", () => {
  const base = "https://docs.example.com/guide/readme.md";
  it.each([
    ["", ""],
    ["#a", "#a"],
    ["//cdn/x", "//cdn/x"],
    ["mailto:", "mailto:"],
    ["img/a.png", "https://docs.example.com/guide/img/a.png"],
    ["../b.png", "https://docs.example.com/b.png"],
  ])("%j -> %j", (target, expected) => {
    expect(resolveTarget(target, base)).toBe(expected);
  });

  it("resolves images and src/href values outside fenced code only", () => {
    const text = [
      "![logo](img/a.png \"Logo\") and ![x](<sp ace.png>)",
      '<img src="pic.png"> <a href=\'page.html\'>p</a> <a href="#top">t</a>',
      "````md",
      "![kept](img/a.png)",
      "```",
      "still code",
      "````",
      "![after](c.png)",
    ].join("\n");
    expect(resolveRelativeTargets(text, base).split("\n")).toEqual([
      '![logo](https://docs.example.com/guide/img/a.png "Logo") and ![x](<https://docs.example.com/guide/sp%20ace.png>)',
      '<img src="https://docs.example.com/guide/pic.png"> <a href=\'https://docs.example.com/guide/page.html\'>p</a> <a href="#top">t</a>',
      "````md",
      "![kept](img/a.png)",
      "```",
      "still code",
      "````",
      "![after](https://docs.example.com/guide/c.png)",
    ]);
    expect(resolveRelativeTargets(text, undefined)).toBe(text);
  });

  it.each([
    ["//cdn.example.com/x", undefined, "https://cdn.example.com/x"],
    ["other.md", base, "https://docs.example.com/guide/other.md"],
    ["other.md", undefined, null],
    ["#section", base, null],
    ["", base, null],
    ["mailto:a@example.com", undefined, "mailto:a@example.com"],
    ["tel:+123", undefined, "tel:+123"],
    ["javascript:alert(1)", undefined, null],
    ["file:///etc/passwd", undefined, null],
  ])("a click on %j (source %s) opens %j", (href, sourceUrl, expected) => {
    expect(documentLinkTarget(href, sourceUrl)).toBe(expected);
  });
});

describe("the HTML viewer's base element", () => {
  it.each([
    ["<html><HEAD lang=x><title>t</title></HEAD>", 'https://a.example/x?a=1&b="<>"', '<html><HEAD lang=x><base href="https://a.example/x?a=1&amp;b=&quot;&lt;&gt;&quot;"><title>t</title></HEAD>'],
    ["<header>not a head</header><head></head>", "https://a.example/", '<header>not a head</header><head><base href="https://a.example/"></head>'],
    ["<p>no head</p>", "https://a.example/", '<base href="https://a.example/"><p>no head</p>'],
    ["<p>local</p>", undefined, "<p>local</p>"],
  ])("%j", (html, sourceUrl, expected) => {
    expect(withBaseElement(html, sourceUrl)).toBe(expected);
  });
});

describe("the PDF zoom", () => {
  it("steps from 290 % to 300 % and stops there", () => {
    const fit = 1;
    const zoom = steppedZoom(fit, 2.9, "in");
    expect(scalePercent(fit * zoom)).toBe("300%");
    expect(zoomButtonsDisabled(fit * zoom)).toEqual({ zoomOut: false, zoomIn: true });
    expect(steppedZoom(fit, zoom, "in") * fit).toBeCloseTo(3);
  });

  it("disables zooming out at 50 % and keeps the step within the bounds", () => {
    expect(zoomButtonsDisabled(0.5)).toEqual({ zoomOut: true, zoomIn: false });
    expect(steppedZoom(0.8, 0.7, "out") * 0.8).toBeCloseTo(0.5);
    expect(scalePercent(1.2 * steppedZoom(1.2, 1, "out"))).toBe("110%");
  });

  it.each([
    [816, 612, 800 / 612],
    [100, 612, 0.5],
    [5000, 612, 3],
    [null, 612, 1],
    [800, 0, 1],
    [10, 612, 0.5],
  ])("fits width %s to a page %s wide as %s", (width, pageWidth, fit) => {
    expect(pdfFitScale(width, pageWidth)).toBeCloseTo(fit);
  });
});

describe("reading content", () => {
  const answer = (status: number, body: BodyInit = "") => async () => new Response(body, { status });

  it("reads the bytes and decodes text with replacement", async () => {
    const bytes = new Uint8Array([0x68, 0x69, 0xff, 0x21]);
    expect(await readDocumentText("/x", { fetch: answer(200, bytes) as typeof fetch })).toBe("hi\uFFFD!");
  });

  it("fails with the status of a refused read, and the core's words when it gave a short plain-text reason", async () => {
    await expect(readDocumentBytes("/x", { fetch: answer(404) as typeof fetch })).rejects.toThrow(/^Failed to read document content \(HTTP 404\)$/);
    await expect(readDocumentBytes("/x", { fetch: answer(403, "preview file is larger than 100 MB\n") as typeof fetch }))
      .rejects.toThrow(/^Failed to read document content \(HTTP 403\): preview file is larger than 100 MB$/);
    const page = async () => new Response("<html><body>Forbidden</body></html>", { status: 403, headers: { "Content-Type": "text/html" } });
    await expect(readDocumentBytes("/x", { fetch: page as typeof fetch })).rejects.toThrow(/^Failed to read document content \(HTTP 403\)$/);
    await expect(readDocumentBytes("/x", { fetch: answer(500, "x".repeat(400)) as typeof fetch }))
      .rejects.toThrow(/^Failed to read document content \(HTTP 500\)$/);
  });

  it("gives up at the time limit and aborts the request", async () => {
    let aborted = false;
    const hanging = ((_url: string, init?: RequestInit) =>
      new Promise<Response>(() => init?.signal?.addEventListener("abort", () => (aborted = true)))) as typeof fetch;
    await expect(readDocumentBytes("/x", { fetch: hanging, timeoutMs: 1 })).rejects.toThrow("Timed out while reading document content");
    expect(aborted).toBe(true);
  });

  // The page's own words follow its language, and so does the core's reason; another text is shown as it came.
  it.each([
    ["en", "Markdown preview failed: Failed to read document content (HTTP 403): preview file is larger than 100 MB",
      "Spreadsheet preview failed: Timed out while reading spreadsheet"],
    ["zh", "Markdown 预览失败：读取文档内容失败（HTTP 403）：预览的文件大于 100 MB", "表格预览失败：读取表格超时"],
    ["ja", "Markdown のプレビューに失敗しました：ドキュメントの内容を読み込めませんでした（HTTP 403）：プレビューするファイルが 100 MB を超えています",
      "スプレッドシートのプレビューに失敗しました：スプレッドシートの読み込みがタイムアウトしました"],
  ] as const)("says why a read failed in the page's language (%s)", async (language, refused, late) => {
    const refusal = await readDocumentBytes("/x", { fetch: answer(403, "preview file is larger than 100 MB") as typeof fetch }).catch((e: unknown) => e);
    expect(viewerFailureText("markdown", language, refusal)).toBe(refused);
    const timeout = await withTimeout(new Promise(() => {}), 1, () => new PageTextError("preview.error.sheetTimeout")).catch((e: unknown) => e);
    expect(viewerFailureText("spreadsheet", language, timeout)).toBe(late);
    expect(viewerFailureText("pdf", language, new Error("Invalid PDF structure."))).toMatch(/Invalid PDF structure\.$/);
  });
});

describe("the preview wrappers and the user guide", () => {
  it("sends exactly the keys a remote request gives", () => {
    expect(remotePreviewArgs({ url: "https://a.example/x.md" })).toEqual({ url: "https://a.example/x.md" });
    expect(Object.keys(remotePreviewArgs({ url: "u", format: "md", hideSourceAction: false }))).toEqual(["url", "format", "hideSourceAction"]);
  });

  const hosts = { china: "dl.cn.example", international: "dl.example:8443" };
  it.each([
    ["us", "en", "https://dl.example:8443/readme/guides/ostrel_desktop_user_guide_en.md", "Ostrel Desktop User Guide.md"],
    ["eu", "zh", "https://dl.example:8443/readme/guides/ostrel_desktop_user_guide.md", "Ostrel Desktop 用户手册.md"],
    ["cn", "zh", "https://dl.cn.example/readme/guides/ostrel_desktop_user_guide.md", "Ostrel Desktop 用户手册.md"],
    ["stage", "ja", "https://dl.cn.example/readme/guides/ostrel_desktop_user_guide_en.md", "Ostrel Desktop User Guide.md"],
  ] as const)("%s in %s", (env, language, url, fileName) => {
    expect(userGuideRequest(env, language, hosts)).toEqual({ url, fileName, format: "md", uiLanguage: language, hideSourceAction: true });
  });

  it("has no guide while the region's host is not configured", () => {
    expect(userGuideRequest("cn", "zh", { china: "", international: "dl.example" })).toBeNull();
  });
});

describe("the Office viewers' sizes", () => {
  it.each([
    [300, 600, 16 / 9, { width: 300, height: 168 }],
    [1200, 500, 4 / 3, { width: 666, height: 499 }],
    [1000, 1000, 16 / 9, { width: 1000, height: 562 }],
    [500, 100, 16 / 9, { width: 177, height: 100 }],
    [0, 0, 16 / 9, { width: 1, height: 1 }],
  ])("a %s x %s box at aspect %s", (width, height, aspect, size) => {
    expect(slideCanvasSize(width, height, aspect)).toEqual(size);
  });

  it("takes the slide size from the presentation, else 16:9", () => {
    const xml = '<p:presentation><p:sldIdLst><p:sldId id="256" r:id="a"/><p:sldId id="257" r:id="b"/></p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/></p:presentation>';
    expect(presentationFacts(xml)).toEqual({ count: 2, size: { width: 9144000, height: 6858000 } });
    expect(slideAspect(presentationFacts(xml).size)).toBeCloseTo(4 / 3);
    expect(presentationFacts("<p:presentation/>")).toEqual({ count: 0, size: null });
    expect(slideAspect(null)).toBeCloseTo(16 / 9);
  });

  it.each([
    [816, 800, 1],
    [200, 800, 0.5],
    [3000, 800, 1.35],
    [500, 0, 1],
  ])("a document %s wide in a viewer %s wide scales by %s", (viewer, documentWidth, scale) => {
    expect(docxScale(viewer, documentWidth)).toBeCloseTo(scale);
  });

  it("fails a read that outlasts its limit with the given text", async () => {
    await expect(withTimeout(new Promise(() => {}), 1, () => new Error("Timed out while reading spreadsheet"))).rejects.toThrow("Timed out while reading spreadsheet");
    expect(await withTimeout(Promise.resolve(3), 1000, () => new Error("late"))).toBe(3);
  });
});

describe("previews in a browser tab", () => {
  const tab = (): PreviewTab & { closed: boolean } => {
    const made = { opener: {} as unknown, location: { href: "" }, closed: false, close: () => void (made.closed = true) };
    return made;
  };
  const page = "/document-preview.html?documentId=d1#token=t&label=document-preview-d1";
  const previewPage = { kind: "preview_page", documentId: "d1", previewKind: "pdf", pageAddress: page } as const;
  const download = { kind: "download", documentId: "d2", fileName: "notes.zip", resourceUrl: "document-preview://d2/content?updatedAt=1&sizeBytes=3" } as const;
  const opening = (made: (PreviewTab & { closed: boolean }) | null, order: string[] = []) => ({
    openTab: () => (order.push("tab"), made),
    download: vi.fn(async () => void order.push("download")),
  });

  it("opens the tab before asking the core, cuts it off from this page and sends it to the preview page", async () => {
    const opened = tab();
    const order: string[] = [];
    const result = await openPreviewInBrowser(async () => {
      order.push(opened.opener === null ? "asked with the tab detached" : "asked with the tab attached");
      return previewPage;
    }, true, opening(opened, order));
    expect(order).toEqual(["tab", "asked with the tab detached"]);
    expect(opened.location.href).toBe(page);
    expect(result.kind).toBe("preview_page");
    expect(opened.closed).toBe(false);
  });

  it.each([
    ["a preview was expected: the tab opened for it closes", true, ["tab", "download"], true],
    ["none was expected: no tab opens", false, ["download"], false],
  ])("saves a file the core answers as a download, %s", async (_name, expected, steps, closed) => {
    const opened = tab();
    const order: string[] = [];
    const browser = opening(opened, order);
    await openPreviewInBrowser(async () => download, expected, browser);
    expect(order).toEqual(steps);
    expect(browser.download).toHaveBeenCalledWith(download);
    expect(opened.closed).toBe(closed);
  });

  it("opens a tab after the answer when a file turned out to have a preview", async () => {
    const opened = tab();
    const order: string[] = [];
    await openPreviewInBrowser(async () => (order.push("asked"), previewPage), false, opening(opened, order));
    expect(order).toEqual(["asked", "tab"]);
    expect(opened.opener).toBeNull();
    expect(opened.location.href).toBe(page);
  });

  it("closes the tab when the core refuses, and says when the browser blocked it", async () => {
    const opened = tab();
    const refusal = "'site' cannot be opened in the browser: it is a folder.";
    await expect(openPreviewInBrowser(() => Promise.reject(new Error(refusal)), true, opening(opened))).rejects.toThrow(refusal);
    expect(opened.closed).toBe(true);
    const call = vi.fn();
    const blocked = "The browser blocked the preview tab. Allow pop-ups for this address, then open the file again.";
    await expect(openPreviewInBrowser(call, true, opening(null))).rejects.toThrow(blocked);
    expect(call).not.toHaveBeenCalled();
    await expect(openPreviewInBrowser(async () => previewPage, false, opening(null))).rejects.toThrow(blocked);
  });

  // The main page words these failures itself, in its language when they happen.
  it.each([
    ["en", "The browser blocked the preview tab. Allow pop-ups for this address, then open the file again.",
      "The core answered no preview page for the browser.", "Failed to read document content (HTTP 404)"],
    ["zh", "浏览器阻止了预览标签页。请允许此地址弹出窗口，然后再次打开文件。", "核心没有为浏览器返回预览页面。", "读取文档内容失败（HTTP 404）"],
    ["ja", "ブラウザーがプレビューのタブをブロックしました。このアドレスのポップアップを許可してから、もう一度ファイルを開いてください。",
      "コアはブラウザー用のプレビューページを返しませんでした。", "ドキュメントの内容を読み込めませんでした（HTTP 404）"],
  ] as const)("says why a file did not open in the page's language (%s)", async (language, blocked, noPage, unread) => {
    setPageLanguage(language);
    await expect(openPreviewInBrowser(vi.fn(), true, opening(null))).rejects.toThrow(blocked);
    await expect(openPreviewInBrowser(async () => ({ kind: "system_default" }), false, opening(tab()))).rejects.toThrow(noPage);
    await expect(readDocumentBytes("/x", { fetch: (async () => new Response("", { status: 404 })) as typeof fetch })).rejects.toThrow(unread);
  });

  it("expects a preview for the types the core previews only", () => {
    const expected = ["a/Report.PDF", "b\\deck.pptx", "notes.md", "t.CSV", "page.htm"].map(expectsBrowserPreview);
    const none = ["archive.zip", "notes.txt", "README", ".md", "folder/"].map(expectsBrowserPreview);
    expect({ expected, none }).toEqual({ expected: [true, true, true, true, true], none: [false, false, false, false, false] });
  });
});
