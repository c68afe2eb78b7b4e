export function ViewerLoading({ text }: { text: string }) {
  return (
    <div className="document-preview-status" role="status">
      <span className="spinner" aria-hidden="true" />
      <span>{text}</span>
    </div>
  );
}

export function ViewerError({ text }: { text: string }) {
  return (
    <div className="document-preview-status">
      <div className="document-preview-error" role="alert">
        {text}
      </div>
    </div>
  );
}
