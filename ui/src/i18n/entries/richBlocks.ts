import { registerTexts } from '../catalogue';
import { entriesFromRows, type TextEntries } from '../types';

export const richBlockTexts: TextEntries = registerTexts('richBlocks', entriesFromRows([
  ['rich.raw', 'Raw', '源码', 'ソース'],
  ['rich.preview', 'Preview', '预览', 'プレビュー'],
  ['rich.echarts.expand', 'Expand', '放大', '拡大'],
  ['rich.echarts.expandLabel', 'Open larger ECharts chart preview', '打开 ECharts 图表大图预览', 'ECharts グラフを大きく表示'],
  ['rich.echarts.toRaw', 'Switch to raw ECharts JSON', '切换到 ECharts JSON 源码', 'ECharts JSON のソースに切り替え'],
  ['rich.echarts.toPreview', 'Switch to ECharts chart preview', '切换到 ECharts 图表预览', 'ECharts グラフのプレビューに切り替え'],
  ['rich.echarts.chart', 'ECharts chart preview', 'ECharts 图表预览', 'ECharts グラフのプレビュー'],
  ['rich.echarts.dialog', 'Large ECharts chart preview', 'ECharts 图表大图预览', 'ECharts グラフの拡大プレビュー'],
  ['rich.echarts.rendering', 'Rendering ECharts chart...', '正在渲染 ECharts 图表...', 'ECharts グラフを描画中...'],
  ['rich.echarts.failed', 'ECharts chart could not be rendered. Showing source instead.', 'ECharts 图表无法渲染，已显示源码。', 'ECharts グラフを描画できませんでした。ソースを表示しています。'],
  ['rich.mermaid.rendering', 'Rendering Mermaid diagram...', '正在渲染 Mermaid 图...', 'Mermaid 図を描画中...'],
  ['rich.mermaid.failed', 'Mermaid diagram could not be rendered. Showing source instead.', 'Mermaid 图无法渲染，已显示源码。', 'Mermaid 図を描画できませんでした。ソースを表示しています。'],
  ['rich.smiles.toRaw', 'Switch to raw SMILES text', '切换到 SMILES 源文本', 'SMILES のテキストに切り替え'],
  ['rich.smiles.toPreview', 'Switch to SMILES structure preview', '切换到 SMILES 结构预览', 'SMILES 構造のプレビューに切り替え'],
  ['rich.smiles.open', 'Open larger SMILES structure preview: {smiles}', '打开 SMILES 结构大图预览：{smiles}', 'SMILES 構造を大きく表示：{smiles}'],
  ['rich.smiles.dialog', 'SMILES structure preview: {smiles}', 'SMILES 结构预览：{smiles}', 'SMILES 構造のプレビュー：{smiles}'],
  ['rich.smiles.structure', 'SMILES structure: {smiles}', 'SMILES 结构：{smiles}', 'SMILES 構造：{smiles}'],
  ['rich.smiles.failed', 'SMILES structure could not be rendered. Showing source instead.', 'SMILES 结构无法渲染，已显示源码。', 'SMILES 構造を描画できませんでした。ソースを表示しています。'],
  ['rich.msa.viewer', '{format} biological sequence viewer', '{format} 生物序列查看器', '{format} 生物配列ビューアー'],
  ['rich.msa.toRaw', 'Switch to raw sequence text', '切换到序列源文本', '配列のテキストに切り替え'],
  ['rich.msa.toPreview', 'Switch to sequence preview', '切换到序列预览', '配列のプレビューに切り替え'],
  ['rich.msa.failed', 'Biological sequence viewer could not be rendered. Showing source instead.', '生物序列查看器无法渲染，已显示源码。', '生物配列ビューアーを描画できませんでした。ソースを表示しています。'],
]));
