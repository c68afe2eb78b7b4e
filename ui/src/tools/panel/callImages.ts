// The images of one call: from its artifacts when it has image artifacts,
// else from its result, output file and arguments.
import type { ToolResultAttachment } from '../../generated/records';
import type { ImageAssetMap, ImageSource } from '../../render/imageSources';
import { extractImagePreviewSourcesFromArtifacts, extractImagePreviewSourcesFromToolContext } from '../../render/toolImages';

export interface CallImages {
  /** The files the call wrote. */
  output: ImageSource[];
  /** Images the result reports. */
  result: ImageSource[];
}

const isOutputImage = (source: ImageSource) => source.origin === 'output_file' || source.origin === 'output_path';

export function imagesOfCall(
  call: { toolName?: string; args?: unknown; result?: unknown; status?: string; artifacts?: ToolResultAttachment[] },
  outputFile: string | null,
  assets: ImageAssetMap,
): CallImages {
  let sources = extractImagePreviewSourcesFromArtifacts(call.artifacts ?? [], assets);
  if (sources.length === 0) {
    sources = extractImagePreviewSourcesFromToolContext(
      { toolName: call.toolName ?? '', args: call.args, result: call.result, outputFile, status: call.status },
      assets,
    );
  }
  return { output: sources.filter(isOutputImage), result: sources.filter((source) => !isOutputImage(source)) };
}
