// The viewers' loading texts and error prefixes (shown in Chinese only).
export const PAGE_LOADING_TEXT = "正在加载预览...";

export const VIEWER_TEXTS = {
  pdf: { loading: "正在加载 PDF...", failed: "PDF 预览失败：" },
  docx: { loading: "正在加载 DOCX...", failed: "DOCX 预览失败：" },
  pptx: { loading: "正在加载 PPTX...", failed: "PPTX 预览失败：" },
  spreadsheet: { loading: "正在加载表格...", failed: "表格预览失败：" },
  markdown: { loading: "正在加载 Markdown...", failed: "Markdown 预览失败：" },
  html: { loading: "正在加载 HTML...", failed: "HTML 预览失败：" },
} as const;

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
