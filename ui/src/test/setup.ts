// Set up once for every test file.
import { configure } from '@testing-library/react';

// `findBy…` and `waitFor` poll a condition and give up after this long
// (1 s unless set): a verdict, never a pace. A loaded machine may take
// seconds to render what a quiet one renders at once; a wait that ends
// only fails a test that would fail anyway.
configure({ asyncUtilTimeout: 10_000 });
