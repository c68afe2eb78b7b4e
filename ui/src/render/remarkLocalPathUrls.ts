import type { Definition, Nodes, Root } from 'mdast';
import { visit } from 'unist-util-visit';
import { isLocalPathReference } from './imageSources';

// The HTML step percent-encodes every address (a backslash becomes "%5C", a space "%20"), which
// breaks Windows paths and non-ASCII file names. A local path reference keeps the address as
// parsed; every other address stays encoded and goes through the URL filter as before.
function keepLocal(node: Nodes, url: string | null | undefined, attribute: 'href' | 'src'): void {
  if (!url || !isLocalPathReference(url)) return;
  const data = (node.data ??= {});
  data.hProperties = { ...data.hProperties, [attribute]: url };
}

/** Links and images whose address is a local path reference reach the renderer unencoded. */
export function remarkLocalPathUrls() {
  return (tree: Root) => {
    const definitions = new Map<string, Definition>();
    visit(tree, 'definition', (node) => {
      const id = node.identifier.toUpperCase();
      if (!definitions.has(id)) definitions.set(id, node);
    });
    visit(tree, (node) => {
      switch (node.type) {
        case 'link':
          keepLocal(node, node.url, 'href');
          break;
        case 'image':
          keepLocal(node, node.url, 'src');
          break;
        case 'linkReference':
          keepLocal(node, definitions.get(node.identifier.toUpperCase())?.url, 'href');
          break;
        case 'imageReference':
          keepLocal(node, definitions.get(node.identifier.toUpperCase())?.url, 'src');
          break;
      }
    });
  };
}
