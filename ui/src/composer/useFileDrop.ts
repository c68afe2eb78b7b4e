import { useEffect, useRef, useState } from 'react';
import type { Listen } from '../bridge/bridge';
import type { PickedFile } from './attachments';
import {
  DRAG_DROP_EVENT, DRAG_ENTER_EVENT, DRAG_LEAVE_EVENT, DRAG_OVER_EVENT, carriesFiles, droppedPaths, isForWindow,
} from './fileDrop';

export interface DropTargets {
  addFiles: (files: PickedFile[], source: 'picker' | 'drop') => void;
  addFileObjects: (files: ArrayLike<File>, source: 'picker' | 'drop') => void;
}

/** Files dragged onto the window, from the shell and from HTML drags; answers whether a drag is over it. */
export function useFileDrop(listen: Listen | undefined, windowLabel: string, latest: { readonly current: DropTargets }): boolean {
  const [isDragging, setIsDragging] = useState(false);

  // HTML drags: entering a child element comes before leaving the last one, so
  // the overlay goes when the count of entered elements is back to zero.
  const htmlDragDepth = useRef(0);
  const endDrag = () => {
    htmlDragDepth.current = 0;
    setIsDragging(false);
  };

  useEffect(() => {
    if (!listen) return;
    let closed = false;
    const stops: (() => void)[] = [];
    const on = (event: string, handle: (payload: unknown) => void) =>
      listen(event, (payload) => {
        if (isForWindow(payload, windowLabel)) handle(payload);
      }).then(
        (stop) => (closed ? stop() : stops.push(stop)),
        (failure) => console.warn('Failed to listen for dropped files:', failure),
      );
    void on(DRAG_ENTER_EVENT, () => setIsDragging(true));
    void on(DRAG_OVER_EVENT, () => setIsDragging(true));
    // The web view's own drag may never see its end when the shell took the drop.
    void on(DRAG_LEAVE_EVENT, endDrag);
    void on(DRAG_DROP_EVENT, (payload) => {
      endDrag();
      const files = droppedPaths(payload);
      if (files.length > 0) latest.current.addFiles(files, 'drop');
    });
    return () => {
      closed = true;
      stops.splice(0).forEach((stop) => stop());
    };
  }, [listen, windowLabel]);

  useEffect(() => {
    const onEnterOrOver = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer?.types)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
      if (event.type === 'dragenter') htmlDragDepth.current += 1;
      setIsDragging(true);
    };
    const onLeave = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer?.types)) return;
      htmlDragDepth.current = Math.max(0, htmlDragDepth.current - 1);
      if (htmlDragDepth.current === 0) setIsDragging(false);
    };
    const onDrop = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer?.types)) return;
      event.preventDefault();
      endDrag();
      latest.current.addFileObjects(event.dataTransfer?.files ?? [], 'drop');
    };
    window.addEventListener('dragenter', onEnterOrOver);
    window.addEventListener('dragover', onEnterOrOver);
    window.addEventListener('dragleave', onLeave);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragenter', onEnterOrOver);
      window.removeEventListener('dragover', onEnterOrOver);
      window.removeEventListener('dragleave', onLeave);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  return isDragging;
}
