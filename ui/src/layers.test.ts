// @vitest-environment node
// The layer rules of the lint configuration, on sample imports: a feature
// reaches only itself, lib and bridge; lib and bridge reach nothing above
// them; a window never reaches into another window's folder.
import { ESLint } from 'eslint';
import { beforeAll, expect, it } from 'vitest';

const eslint = new ESLint();

// Loading the TypeScript parser the first time is slow on a busy machine.
beforeAll(async () => {
  await eslint.lintText('export {};\n', { filePath: 'src/lib/warm.ts' });
}, 120_000);

async function restricted(filePath: string, source: string): Promise<string[]> {
  const [result] = await eslint.lintText(`${source}\nexport const used = [x];\n`, { filePath });
  return result.messages.filter((m) => m.ruleId === 'no-restricted-imports').map((m) => m.message.split("'")[1]);
}

it.each([
  ['src/features/reader/Reader.tsx', "import { x } from '../body';", ['../body']],
  ['src/features/reader/Reader.tsx', "import { x } from '../../features/body/colors';", ['../../features/body/colors']],
  ['src/features/reader/Reader.tsx', "import { x } from '../../windows/main/model';", ['../../windows/main/model']],
  ['src/features/reader/Reader.tsx', "import { x } from './parts'; import { y as x2 } from '../../lib/display'; import { z as x3 } from '../../bridge';", []],
  ['src/lib/display.ts', "import { x } from '../features/body';", ['../features/body']],
  ['src/lib/display.ts', "import { x } from '../bridge';", []],
  ['src/bridge/host.ts', "import { x } from '../lib/settings';", ['../lib/settings']],
  ['src/windows/compose/model.ts', "import { x } from '../main/model';", ['../main/model']],
  ['src/windows/compose/model.ts', "import { x } from '../../features/body';", []],
])('%s: %s', async (file, source, blocked) => {
  expect(await restricted(file, source)).toEqual(blocked);
});
